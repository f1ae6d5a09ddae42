#pragma once
// The run's sound on its way from the intro thread, which makes it on the machine's virtual time,
// to the audio thread, which plays it at the device's pace (or at the steady clock's, without a
// device). What the audio thread has taken is the run's clock for everyone else: the intro
// thread is held back until the sound has come near the instant it waits for (PacedClock), and
// the window shows the frame of the instant being heard.
//
// The stream is the run's output frames from a first one on: frame 0 at the start, or the frame
// of a seek's target after a replay (Restart). The reader plays it without a gap: while the
// stream flows and the ring holds less than a block, it waits for the writer, which at full
// speed makes a block in well under a millisecond; so whatever the host's load, the frames
// handed to the device are the run's own, in order, and a slow host is heard as the device's own
// underrun, never as a stream with silence in it. Before the stream is primed, while paused,
// during a replay and after the end, the reader hands over silence that is no part of the stream.
//
// Thread contract: WriteFrames, Restart, Prime, End and WaitUntilPlayed on the writer (intro)
// thread; Read on the reader (audio) thread, one call at a time; the rest from any thread.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "machine/audio.h"

namespace qex::host {

// A seek's fades: 5 ms out of the old sound, 5 ms into the new.
inline constexpr std::size_t kSeekFadeFrames = 220;

class SoundRing : public machine::AudioSink {
 public:
  // `fadeFrames`: the length of the fades around a restart (no stream begins with a click).
  SoundRing(std::size_t capacityFrames, std::size_t fadeFrames);

  // Writer: appends the stream's next frames. The first fadeFrames of a restarted stream fade
  // in. A full ring drops what does not fit (the pacing keeps it far from full).
  void WriteFrames(const std::int16_t* interleaved, std::size_t frames) override;
  // Writer: a new stream from output frame `firstFrame` on, whose frames come later (after a
  // replay). What the reader has not taken of the old stream ends in a fade over at most
  // fadeFrames and the rest is dropped; the reader waits for nothing until Prime.
  void Restart(std::uint64_t firstFrame);
  // Writer: the stream is far enough ahead to be played (the writer is about to wait for it, or
  // the run has ended); from now on a short ring is waited for.
  void Prime();
  // Writer: the stream has ended; the reader plays what is left, then silence.
  void End();
  // Writer: returns true once the stream has been played up to (not including) stream frame
  // `frame`, false as soon as `interrupted` holds (checked on every Notify and every read). A
  // writer that has to wait is as far ahead as it may be: the stream is primed then.
  bool WaitUntilPlayed(std::uint64_t frame, const std::function<bool()>& interrupted);

  // Reader: the next `frames` frames for the device, interleaved.
  void Read(std::int16_t* interleaved, std::size_t frames);

  // Any thread.
  void SetPaused(bool paused);
  bool Paused() const;
  // The reader waits no more, now and from now on (before the device is closed).
  void Close();
  // Wakes WaitUntilPlayed, to look at its `interrupted` again.
  void Notify();
  // The frames the device holds before the one it plays (the reader's blocks not yet heard).
  void SetLatencyFrames(std::size_t frames);
  // The stream frame being heard now: the frames taken, less the device's latency, plus the time
  // since the last block (at most a block); never before the stream's first frame.
  std::uint64_t HeardFrame(std::chrono::steady_clock::time_point now) const;
  // The stream has ended and every frame of it has been taken.
  bool Drained() const;
  // Blocks read so far that found the primed stream short and had to wait for the writer.
  std::uint64_t Waits() const;

 private:
  using HostClock = std::chrono::steady_clock;
  std::size_t QueuedLocked() const { return static_cast<std::size_t>(written_ - read_); }
  void TakeLocked(std::int16_t* out, std::size_t frames);

  const std::size_t capacity_;
  const std::size_t fadeFrames_;
  mutable std::mutex mutex_;
  std::condition_variable readerWake_;  // the writer wrote, ended, or the ring closed
  std::condition_variable writerWake_;  // the reader read, or Notify
  std::vector<std::int16_t> samples_;
  // Ring positions in frames since the ring was made (index modulo capacity).
  std::uint64_t written_ = 0, read_ = 0;
  // The old stream's faded tail ahead of the new stream in the ring, not part of it.
  std::uint64_t tailFrames_ = 0;
  std::uint64_t firstFrame_ = 0;     // the stream's first output frame
  std::uint64_t streamRead_ = 0;     // stream frames taken by the reader
  std::uint64_t streamWritten_ = 0;  // stream frames written
  bool fadeIn_ = false;              // the stream follows a restart
  bool primed_ = false;
  bool ended_ = false;
  bool paused_ = false;
  bool closed_ = false;
  bool writerWaiting_ = false;     // in WaitUntilPlayed
  std::uint64_t writerFrame_ = 0;  // the frame it waits for
  std::size_t latencyFrames_ = 0;
  std::size_t lastBlockFrames_ = 0;
  HostClock::time_point lastReadAt_{};
  HostClock::time_point pausedAt_{};
  std::uint64_t waits_ = 0;
};

}  // namespace qex::host
