#pragma once
// The GF1's output clock: the chip's frames, made at 617,400 / N a second for N active voices,
// taken to the machine's 44,100 Hz output stream.
//
// Chip frames are stamped in voice slots since power-on (slot s lies at s / 617,400 s); output
// frame n lies at slot 14 n. At 14 voices chip frame k is output frame k, as it is. At any other
// voice count output frame n is the straight line between the two chip frames around slot 14 n
// minus one chip frame: that delay of one chip frame makes every output frame depend only on
// frames already made, so the stream is the same however the calls are split.
//
// Output frames wait here until they are delivered to a sink.
//
// Two things for tools, which nothing on the machine can see: a silent run, in which the chip's
// frames are only advanced (its voices move exactly as in a mix) and no output frame is made;
// and the mix's parts (each voice's sums before the clip), taken to output frames alongside the
// mix so that the parts of every output frame add up exactly to the mix before its clip.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/audio.h"
#include "machine/time.h"

namespace qex::machine::gf1 {

// What makes the chip frames: the card mixes the next `count` of them, interleaved left, right.
class ChipFrameSource {
 public:
  // `interleaved` reaches kChipFramePadding frames past count, which the source may overwrite
  // with anything (its vector paths write whole vectors).
  virtual void MixChipFrames(std::size_t count, std::int16_t* interleaved) = 0;
  // The next `count` chip frames pass unheard: the chip advances as MixChipFrames would.
  virtual void AdvanceChipFrames(std::size_t count) = 0;
  // While parts are taken: each voice's sums of the chip frames of the last MixChipFrames, frame
  // by frame, kPartCount left, right pairs for each.
  virtual const std::int32_t* ChipFrameParts() const = 0;

 protected:
  ~ChipFrameSource() = default;
};

// Frames past the end of a block's output that MixChipFrames may write.
inline constexpr std::size_t kChipFramePadding = 32;

// Every voice of the chip is one part.
inline constexpr std::size_t kPartCount = 32;

// Takes the parts of output frames: for each frame kPartCount left, right pairs, each the sum of
// one voice before the clip. The parts of a frame add up to the mix it belongs to, before the
// clip: exactly the frame delivered wherever the mix did not clip.
class PartsSink {
 public:
  virtual void WriteParts(const std::int32_t* parts, std::size_t frames) = 0;

 protected:
  ~PartsSink() = default;
};

class OutputClock {
 public:
  // Chip frames are made in blocks of at most this many.
  static constexpr std::size_t kBlockFrames = 512;
  // Chip frames of one MixChipFrames call at most: a block's, and the two that may complete its
  // last output frame.
  static constexpr std::size_t kMaxChipFrames = kBlockFrames + 2;

  OutputClock();

  // Makes every chip frame whose slot lies before t and every output frame whose instant lies
  // before t, at `activeVoices` voices. With deliver, the output frames before t go to the sink
  // (which may be null: they are dropped); without, they wait for the next call that delivers.
  // An instant already made acts at once (time never goes backwards).
  void MakeUntil(Ticks t, int activeVoices, ChipFrameSource& chip, AudioSink* sink, bool deliver);

  // Everything before this instant is made.
  Ticks MadeUntil() const { return madeUntil_; }
  // Chip frames made since power-on.
  std::uint64_t ChipFrames() const { return chipFrames_; }
  // The index of the next output frame a sink gets (every frame before it was delivered or
  // dropped).
  std::uint64_t NextOutputFrame() const { return pendingFirstFrame_; }

  // A silent run: from now on chip frames are advanced, not mixed, and the output frames of that
  // time are dropped as they fall due; the frames waiting now are dropped too. Its end makes
  // frames again, the first ones after it drawn from chip frames of the silent time (silence):
  // whatever is to be heard begins at least a block after the end of a silent run.
  void SetSilent(bool silent);
  bool Silent() const { return silent_; }
  // The parts of each output frame go to `sink` (null: none), delivered with the frames, from
  // the frames made next on.
  void SetPartsSink(PartsSink* sink);

 private:
  struct Frame {
    std::int16_t left = 0, right = 0;
  };
  struct HistoryFrame {
    std::int64_t slot;
    Frame value;
  };
  using Parts = std::array<std::int32_t, 2 * kPartCount>;

  // A silent run's chip frames up to slotLimit and output frames up to outputLimit, all at once
  // (the chip advances its frames however they are split).
  void MakeSilently(std::uint64_t slotLimit, std::uint64_t outputLimit, int active,
                    ChipFrameSource& chip);
  // One block: chip frames and the output frames up to outputEnd that they complete.
  void MakeBlock(std::uint64_t outputEnd, std::uint64_t slotEnd, int active, ChipFrameSource& chip);
  // Appends n output frames to the waiting ones; returns where they go.
  std::int16_t* AppendPending(std::size_t n);
  void Remember(std::int64_t slot, const std::int16_t* interleaved, const std::int32_t* parts);
  Frame OutputFrameAt(std::int64_t slot) const;
  // The parts of the output frame at `slot`, which OutputFrameAt makes from the history.
  void PartsAt(std::int64_t slot, std::int32_t* out) const;
  void AppendParts(const std::int32_t* parts, std::size_t frames);
  void DropPending(std::size_t frames);
  void Deliver(AudioSink* sink, std::uint64_t beforeFrame);

  Ticks madeUntil_ = 0;              // everything before this instant is made
  std::uint64_t nextFrameSlot_ = 0;  // slot of the next chip frame
  std::uint64_t chipFrames_ = 0;
  std::uint64_t outputFrames_ = 0;       // output frames made (delivered or waiting)
  std::array<HistoryFrame, 2> history_;  // the last two chip frames, older first
  std::array<Parts, 2> historyParts_{};  // their parts, while parts are taken
  bool silent_ = false;
  PartsSink* partsSink_ = nullptr;
  std::vector<std::int32_t> pendingParts_;  // the parts of the waiting frames, while taken

  // Output frames not delivered yet (interleaved); the first is output frame pendingFirstFrame_.
  std::vector<std::int16_t> pending_;
  std::size_t pendingFrames_ = 0;
  std::uint64_t pendingFirstFrame_ = 0;

  // One block of chip frames on their way to being resampled.
  std::array<std::int16_t, 2 * (kMaxChipFrames + kChipFramePadding)> chipBlock_{};
};

}  // namespace qex::machine::gf1
