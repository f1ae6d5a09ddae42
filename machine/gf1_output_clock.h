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
  virtual void MixChipFrames(std::size_t count, std::int16_t* interleaved) = 0;

 protected:
  ~ChipFrameSource() = default;
};

class OutputClock {
 public:
  // Chip frames are made in blocks of at most this many.
  static constexpr std::size_t kBlockFrames = 512;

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

 private:
  struct Frame {
    std::int16_t left = 0, right = 0;
  };
  struct HistoryFrame {
    std::int64_t slot;
    Frame value;
  };

  // One block: chip frames and the output frames up to outputEnd that they complete.
  void MakeBlock(std::uint64_t outputEnd, std::uint64_t slotEnd, int active, ChipFrameSource& chip);
  // Appends n output frames to the waiting ones; returns where they go.
  std::int16_t* AppendPending(std::size_t n);
  void Remember(std::int64_t slot, const std::int16_t* interleaved);
  Frame OutputFrameAt(std::int64_t slot) const;
  void Deliver(AudioSink* sink, std::uint64_t beforeFrame);

  Ticks madeUntil_ = 0;              // everything before this instant is made
  std::uint64_t nextFrameSlot_ = 0;  // slot of the next chip frame
  std::uint64_t chipFrames_ = 0;
  std::uint64_t outputFrames_ = 0;       // output frames made (delivered or waiting)
  std::array<HistoryFrame, 2> history_;  // the last two chip frames, older first

  // Output frames not delivered yet (interleaved); the first is output frame pendingFirstFrame_.
  std::vector<std::int16_t> pending_;
  std::size_t pendingFrames_ = 0;
  std::uint64_t pendingFirstFrame_ = 0;

  // One block of chip frames on their way to being resampled.
  std::array<std::int16_t, 2 * (kBlockFrames + 2)> chipBlock_{};
};

}  // namespace qex::machine::gf1
