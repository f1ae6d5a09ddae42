#pragma once
// A ring of stereo 16-bit frames between a writer that makes sound faster than real time and a
// reader that takes it at the device's pace: the writer waits for room, the reader never waits
// (what is not there yet reads as silence and counts as an underrun).
//
// Thread contract: WriteFrames, Drain and Discard on the writer thread only; Read on the reader
// thread only; Close and Underruns from any thread.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "machine/audio.h"

namespace qex::host {

class FrameRing : public machine::AudioSink {
 public:
  explicit FrameRing(std::size_t capacityFrames);

  // Writer: returns once every frame is in the ring (or the ring was closed: then they are
  // dropped).
  void WriteFrames(const std::int16_t* interleaved, std::size_t frames) override;
  // Writer: waits until the reader has taken every frame written, the ring was closed, or the
  // time is up. True when everything was taken.
  bool Drain(std::chrono::milliseconds timeout);
  // Writer: drops the frames the reader has not taken yet (a player that jumps elsewhere).
  void Discard();
  // Reader: fills `frames` frames, the missing ones with silence.
  void Read(std::int16_t* interleaved, std::size_t frames);
  // Any thread: the writer stops waiting, now and from now on.
  void Close();
  // Reads that found fewer frames than asked for while the writer was still writing, from the
  // moment the ring was first full.
  std::uint64_t Underruns() const;

 private:
  const std::size_t capacity_;
  std::vector<std::int16_t> samples_;
  mutable std::mutex mutex_;
  std::condition_variable taken_;
  std::uint64_t written_ = 0, read_ = 0;  // frames since the start
  std::uint64_t underruns_ = 0;
  bool closed_ = false;
  bool writing_ = false;  // the writer has begun and not yet drained
  bool primed_ = false;   // the ring was full once: from then on a short read is an underrun
};

}  // namespace qex::host
