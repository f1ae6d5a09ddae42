#include "machine/gf1_output_clock.h"

#include <algorithm>
#include <cstring>

#include "machine/gf1_registers.h"
#include "machine/time.h"

namespace qex::machine::gf1 {

namespace {

// Slots of the chip's time whose instants lie before t (slot s lies at s / 617,400 s).
std::uint64_t SlotsBefore(Ticks t) {
  const std::uint64_t q = t / kTicksPerOutputSample;
  const std::uint64_t r = t % kTicksPerOutputSample;
  return q * kSlotsPerOutputSample +
         (r * kSlotsPerOutputSample + kTicksPerOutputSample - 1) / kTicksPerOutputSample;
}

// Output frames made by port accesses wait for the next call that delivers; at most this many
// are kept (for a machine whose sound is never collected), older ones are dropped.
constexpr auto kMaxPendingFrames = static_cast<std::size_t>(10 * kOutputRateHz);  // 10 s

}  // namespace

OutputClock::OutputClock() {
  // Before the first chip frame: silence.
  history_ = {HistoryFrame{-64, {}}, HistoryFrame{-32, {}}};
}

void OutputClock::MakeUntil(Ticks t, int activeVoices, ChipFrameSource& chip, AudioSink* sink,
                            bool deliver) {
  if (t > madeUntil_) {
    const std::uint64_t slotLimit = SlotsBefore(t);  // chip frames before this slot are owed
    const std::uint64_t outputLimit = OutputFramesBefore(t);
    while (outputFrames_ < outputLimit || nextFrameSlot_ < slotLimit) {
      // A block: up to kBlockFrames output frames, and the chip frames up to the last one's
      // slot (at the end, every chip frame owed).
      const std::uint64_t outputEnd =
          std::min<std::uint64_t>(outputLimit, outputFrames_ + kBlockFrames);
      const std::uint64_t slotEnd =
          outputEnd == outputLimit ? slotLimit : kSlotsPerOutputSample * (outputEnd - 1) + 1;
      MakeBlock(outputEnd, slotEnd, activeVoices, chip);
      if (deliver) Deliver(sink, outputFrames_);
    }
    madeUntil_ = t;
    if (pendingFrames_ > kMaxPendingFrames) {
      const std::size_t drop = pendingFrames_ - kMaxPendingFrames / 2;
      std::memmove(pending_.data(), pending_.data() + 2 * drop,
                   2 * (pendingFrames_ - drop) * sizeof(std::int16_t));
      pendingFrames_ -= drop;
      pendingFirstFrame_ += drop;
    }
  }
  if (deliver) Deliver(sink, OutputFramesBefore(t));
}

void OutputClock::MakeBlock(std::uint64_t outputEnd, std::uint64_t slotEnd, int active,
                            ChipFrameSource& chip) {
  const auto voices = static_cast<std::uint64_t>(active);
  std::uint64_t count = 0;
  if (nextFrameSlot_ < slotEnd) count = (slotEnd - nextFrameSlot_ + voices - 1) / voices;
  count = std::min<std::uint64_t>(count, chipBlock_.size() / 2);
  const auto n = static_cast<std::size_t>(count);
  const std::uint64_t firstSlot = nextFrameSlot_;
  auto slotOf = [&](std::size_t i) { return static_cast<std::int64_t>(firstSlot + i * voices); };

  // One chip frame of delay except at 14 voices, where chip and output frames coincide.
  const std::int64_t delaySlots = active == kMinActiveVoices ? 0 : active;
  std::int16_t* block = nullptr;
  std::size_t remembered = 0;  // chip frames of the block taken into the history
  if (delaySlots == 0 && firstSlot == kSlotsPerOutputSample * outputFrames_) {
    // Chip frame k lies at output frame k's instant and is that frame: the block's frames are
    // mixed straight into the output (their count is the block's output frames).
    block = AppendPending(n);
    chip.MixChipFrames(n, block);
    outputFrames_ += count;
  } else {
    block = chipBlock_.data();
    chip.MixChipFrames(n, block);
    // Output frame n lies at slot 14 n; it is made once every chip frame up to it is.
    const std::uint64_t made = firstSlot + count * voices;
    for (; outputFrames_ < outputEnd; ++outputFrames_) {
      const std::uint64_t target = kSlotsPerOutputSample * outputFrames_;
      if (target >= made) break;
      while (remembered < n && firstSlot + remembered * voices <= target) {
        Remember(slotOf(remembered), block + 2 * remembered);
        ++remembered;
      }
      const Frame f = OutputFrameAt(static_cast<std::int64_t>(target) - delaySlots);
      std::int16_t* out = AppendPending(1);
      out[0] = f.left;
      out[1] = f.right;
    }
  }
  // The history keeps the block's last two chip frames.
  for (std::size_t i = std::max(remembered, n >= 2 ? n - 2 : 0); i < n; ++i)
    Remember(slotOf(i), block + 2 * i);
  nextFrameSlot_ += count * voices;
  chipFrames_ += count;
}

std::int16_t* OutputClock::AppendPending(std::size_t n) {
  const std::size_t needed = 2 * (pendingFrames_ + n);
  if (pending_.size() < needed) pending_.resize(std::max(needed, 2 * pending_.size()));
  std::int16_t* out = pending_.data() + 2 * pendingFrames_;
  pendingFrames_ += n;
  return out;
}

void OutputClock::Remember(std::int64_t slot, const std::int16_t* interleaved) {
  history_[0] = history_[1];
  history_[1] = {slot, Frame{interleaved[0], interleaved[1]}};
}

OutputClock::Frame OutputClock::OutputFrameAt(std::int64_t slot) const {
  // The chip's output as a straight line through its frames, read at the given slot.
  const HistoryFrame& a = history_[0];
  const HistoryFrame& b = history_[1];
  if (slot >= b.slot) return b.value;
  if (slot <= a.slot) return a.value;
  const std::int64_t num = slot - a.slot, den = b.slot - a.slot;
  auto lerp = [num, den](std::int16_t x, std::int16_t y) {
    return static_cast<std::int16_t>(x + (std::int64_t{y - x} * num) / den);
  };
  return Frame{lerp(a.value.left, b.value.left), lerp(a.value.right, b.value.right)};
}

void OutputClock::Deliver(AudioSink* sink, std::uint64_t beforeFrame) {
  if (beforeFrame <= pendingFirstFrame_) return;
  const std::size_t n = std::min<std::size_t>(
      pendingFrames_, static_cast<std::size_t>(beforeFrame - pendingFirstFrame_));
  if (n == 0) return;
  if (sink != nullptr) sink->WriteFrames(pending_.data(), n);
  if (n < pendingFrames_)
    std::memmove(pending_.data(), pending_.data() + 2 * n,
                 2 * (pendingFrames_ - n) * sizeof(std::int16_t));
  pendingFrames_ -= n;
  pendingFirstFrame_ += n;
}

}  // namespace qex::machine::gf1
