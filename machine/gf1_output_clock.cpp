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
    if (silent_) MakeSilently(slotLimit, outputLimit, activeVoices, chip);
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
    if (pendingFrames_ > kMaxPendingFrames) DropPending(pendingFrames_ - kMaxPendingFrames / 2);
  }
  if (deliver) Deliver(sink, OutputFramesBefore(t));
}

void OutputClock::MakeSilently(std::uint64_t slotLimit, std::uint64_t outputLimit, int active,
                               ChipFrameSource& chip) {
  // What the blocks of a silent run make, at once: the chip frames owed are advanced, and the
  // output frames of their time fall due and are dropped unmade.
  const auto voices = static_cast<std::uint64_t>(active);
  if (nextFrameSlot_ < slotLimit) {
    const std::uint64_t count = (slotLimit - nextFrameSlot_ + voices - 1) / voices;
    chip.AdvanceChipFrames(static_cast<std::size_t>(count));
    nextFrameSlot_ += count * voices;
    chipFrames_ += count;
  }
  outputFrames_ = std::max(outputFrames_, outputLimit);
  pendingFirstFrame_ = outputFrames_;
}

void OutputClock::MakeBlock(std::uint64_t outputEnd, std::uint64_t slotEnd, int active,
                            ChipFrameSource& chip) {
  const auto voices = static_cast<std::uint64_t>(active);
  std::uint64_t count = 0;
  if (nextFrameSlot_ < slotEnd) count = (slotEnd - nextFrameSlot_ + voices - 1) / voices;
  count = std::min<std::uint64_t>(count, kMaxChipFrames);
  const auto n = static_cast<std::size_t>(count);
  const std::uint64_t firstSlot = nextFrameSlot_;
  auto slotOf = [&](std::size_t i) { return static_cast<std::int64_t>(firstSlot + i * voices); };

  // One chip frame of delay except at 14 voices, where chip and output frames coincide.
  const std::int64_t delaySlots = active == kMinActiveVoices ? 0 : active;
  std::int16_t* block = nullptr;
  const std::int32_t* parts = nullptr;
  auto partsOf = [&parts](std::size_t i) {
    return parts == nullptr ? nullptr : parts + i * 2 * kPartCount;
  };
  std::size_t remembered = 0;  // chip frames of the block taken into the history
  if (delaySlots == 0 && firstSlot == kSlotsPerOutputSample * outputFrames_) {
    // Chip frame k lies at output frame k's instant and is that frame: the block's frames are
    // mixed straight into the output (their count is the block's output frames).
    block = AppendPending(n);
    chip.MixChipFrames(n, block);
    if (partsSink_ != nullptr) {
      parts = chip.ChipFrameParts();
      AppendParts(parts, n);
    }
    outputFrames_ += count;
  } else {
    block = chipBlock_.data();
    chip.MixChipFrames(n, block);
    if (partsSink_ != nullptr) parts = chip.ChipFrameParts();
    // Output frame n lies at slot 14 n; it is made once every chip frame up to it is.
    const std::uint64_t made = firstSlot + count * voices;
    for (; outputFrames_ < outputEnd; ++outputFrames_) {
      const std::uint64_t target = kSlotsPerOutputSample * outputFrames_;
      if (target >= made) break;
      while (remembered < n && firstSlot + remembered * voices <= target) {
        Remember(slotOf(remembered), block + 2 * remembered, partsOf(remembered));
        ++remembered;
      }
      const std::int64_t slot = static_cast<std::int64_t>(target) - delaySlots;
      const Frame f = OutputFrameAt(slot);
      std::int16_t* out = AppendPending(1);
      out[0] = f.left;
      out[1] = f.right;
      if (parts != nullptr) {
        Parts p;
        PartsAt(slot, p.data());
        AppendParts(p.data(), 1);
      }
    }
  }
  // The history keeps the block's last two chip frames.
  for (std::size_t i = std::max(remembered, n >= 2 ? n - 2 : 0); i < n; ++i)
    Remember(slotOf(i), block + 2 * i, partsOf(i));
  nextFrameSlot_ += count * voices;
  chipFrames_ += count;
}

void OutputClock::SetSilent(bool silent) {
  if (silent == silent_) return;
  silent_ = silent;
  if (silent) {
    DropPending(pendingFrames_);
  } else {
    // The chip frames of the silent time were not made: silence stands for them.
    for (HistoryFrame& h : history_) h.value = {};
    for (Parts& p : historyParts_) p.fill(0);
  }
}

void OutputClock::SetPartsSink(PartsSink* sink) {
  partsSink_ = sink;
  // The frames waiting now were made without parts: none stand for them.
  pendingParts_.assign(sink != nullptr ? 2 * kPartCount * pendingFrames_ : 0, 0);
  for (Parts& p : historyParts_) p.fill(0);
}

void OutputClock::AppendParts(const std::int32_t* parts, std::size_t frames) {
  pendingParts_.insert(pendingParts_.end(), parts, parts + 2 * kPartCount * frames);
}

void OutputClock::DropPending(std::size_t frames) {
  frames = std::min(frames, pendingFrames_);
  if (frames == 0) return;
  if (frames == pendingFrames_ && pendingParts_.empty()) {
    // All of them (every delivery of a whole block): nothing to move.
    pendingFrames_ = 0;
    pendingFirstFrame_ += frames;
    return;
  }
  std::memmove(pending_.data(), pending_.data() + 2 * frames,
               2 * (pendingFrames_ - frames) * sizeof(std::int16_t));
  if (!pendingParts_.empty())
    pendingParts_.erase(
        pendingParts_.begin(),
        pendingParts_.begin() + static_cast<std::ptrdiff_t>(2 * kPartCount * frames));
  pendingFrames_ -= frames;
  pendingFirstFrame_ += frames;
}

std::int16_t* OutputClock::AppendPending(std::size_t n) {
  // The chip's output may go kChipFramePadding frames further (scratch until appended).
  const std::size_t needed = 2 * (pendingFrames_ + n + kChipFramePadding);
  if (pending_.size() < needed) pending_.resize(std::max(needed, 2 * pending_.size()));
  std::int16_t* out = pending_.data() + 2 * pendingFrames_;
  pendingFrames_ += n;
  return out;
}

void OutputClock::Remember(std::int64_t slot, const std::int16_t* interleaved,
                           const std::int32_t* parts) {
  history_[0] = history_[1];
  history_[1] = {slot, Frame{interleaved[0], interleaved[1]}};
  if (parts != nullptr) {
    historyParts_[0] = historyParts_[1];
    std::copy(parts, parts + 2 * kPartCount, historyParts_[1].begin());
  }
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

void OutputClock::PartsAt(std::int64_t slot, std::int32_t* out) const {
  const HistoryFrame& a = history_[0];
  const HistoryFrame& b = history_[1];
  if (slot >= b.slot || slot <= a.slot) {
    const Parts& p = historyParts_[slot >= b.slot ? 1 : 0];
    std::copy(p.begin(), p.end(), out);
    return;
  }
  // The mix before the clip is x + (y - x) num / den (the division truncating, as in
  // OutputFrameAt) for the sums x and y. Each part is its own x + (y - x) num / den rounded down,
  // and the units those roundings lose in all are given back one each to the parts that lost the
  // most (largest remainders, the lower voice first on a tie): every part is its own straight
  // line rounded down or up, and the parts add up to the mix exactly.
  const std::int64_t num = slot - a.slot, den = b.slot - a.slot;
  const Parts& x = historyParts_[0];
  const Parts& y = historyParts_[1];
  for (std::size_t side = 0; side < 2; ++side) {
    std::int64_t sumX = 0, sumY = 0, sumFloors = 0;
    std::array<std::int64_t, kPartCount> remainder{};
    for (std::size_t k = 0; k < kPartCount; ++k) {
      const std::size_t i = 2 * k + side;
      const std::int64_t d = std::int64_t{y[i] - x[i]} * num;
      std::int64_t q = d / den;
      if (d % den != 0 && d < 0) --q;  // rounded down
      remainder[k] = d - q * den;
      out[i] = static_cast<std::int32_t>(x[i] + q);
      sumX += x[i];
      sumY += y[i];
      sumFloors += q;
    }
    std::int64_t owed = (sumY - sumX) * num / den - sumFloors;
    while (owed > 0) {
      std::size_t best = 0;
      for (std::size_t k = 1; k < kPartCount; ++k)
        if (remainder[k] > remainder[best]) best = k;
      ++out[2 * best + side];
      remainder[best] = -1;
      --owed;
    }
  }
}

void OutputClock::Deliver(AudioSink* sink, std::uint64_t beforeFrame) {
  if (beforeFrame <= pendingFirstFrame_) return;
  const std::size_t n = std::min<std::size_t>(
      pendingFrames_, static_cast<std::size_t>(beforeFrame - pendingFirstFrame_));
  if (n == 0) return;
  if (sink != nullptr) sink->WriteFrames(pending_.data(), n);
  if (partsSink_ != nullptr) partsSink_->WriteParts(pendingParts_.data(), n);
  DropPending(n);
}

}  // namespace qex::machine::gf1
