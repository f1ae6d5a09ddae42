#include "host/desktop/sound_ring.h"

#include <algorithm>
#include <cstring>

#include "machine/time.h"

namespace qex::host {

SoundRing::SoundRing(std::size_t capacityFrames, std::size_t fadeFrames)
    : capacity_(capacityFrames), fadeFrames_(fadeFrames), samples_(2 * capacityFrames) {}

void SoundRing::WriteFrames(const std::int16_t* interleaved, std::size_t frames) {
  {
    std::lock_guard lock(mutex_);
    const std::size_t n = std::min(frames, capacity_ - QueuedLocked());
    for (std::size_t i = 0; i < n; ++i, ++written_, ++streamWritten_) {
      std::int16_t* out = &samples_[2 * static_cast<std::size_t>(written_ % capacity_)];
      out[0] = interleaved[2 * i];
      out[1] = interleaved[2 * i + 1];
      if (fadeIn_ && streamWritten_ < fadeFrames_) {
        // A straight line from silence up to the stream as it is, which it reaches after the fade.
        const auto gain = static_cast<std::int32_t>(streamWritten_);
        const auto span = static_cast<std::int32_t>(fadeFrames_);
        out[0] = static_cast<std::int16_t>(out[0] * gain / span);
        out[1] = static_cast<std::int16_t>(out[1] * gain / span);
      }
    }
  }
  readerWake_.notify_all();
}

void SoundRing::Restart(std::uint64_t firstFrame) {
  {
    std::lock_guard lock(mutex_);
    // What is left of the old stream (and of an older tail) fades out; the rest goes.
    const std::size_t keep = std::min(QueuedLocked(), fadeFrames_);
    for (std::size_t j = 0; j < keep; ++j) {
      std::int16_t* s = &samples_[2 * static_cast<std::size_t>((read_ + j) % capacity_)];
      const auto gain = static_cast<std::int32_t>(keep - j);
      const auto span = static_cast<std::int32_t>(keep + 1);
      s[0] = static_cast<std::int16_t>(s[0] * gain / span);
      s[1] = static_cast<std::int16_t>(s[1] * gain / span);
    }
    written_ = read_ + keep;
    tailFrames_ = keep;
    firstFrame_ = firstFrame;
    streamRead_ = 0;
    streamWritten_ = 0;
    fadeIn_ = true;
    primed_ = false;
    ended_ = false;
  }
  readerWake_.notify_all();
}

void SoundRing::Prime() {
  {
    std::lock_guard lock(mutex_);
    if (primed_) return;
    primed_ = true;
  }
  readerWake_.notify_all();
}

void SoundRing::End() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    primed_ = true;
  }
  readerWake_.notify_all();
}

bool SoundRing::WaitUntilPlayed(std::uint64_t frame, const std::function<bool()>& interrupted) {
  std::unique_lock lock(mutex_);
  if (firstFrame_ + streamRead_ < frame && !primed_) {
    // The writer is as far ahead as it may be: the stream can start.
    primed_ = true;
    readerWake_.notify_all();
  }
  bool done = true;
  writerWaiting_ = true;
  writerFrame_ = frame;
  readerWake_.notify_all();
  while (firstFrame_ + streamRead_ < frame) {
    if (interrupted()) {
      done = false;
      break;
    }
    // Woken by every read and by Notify; the timeout only bounds a missed look at `interrupted`.
    writerWake_.wait_for(lock, std::chrono::milliseconds(100));
  }
  writerWaiting_ = false;
  return done;
}

void SoundRing::TakeLocked(std::int16_t* out, std::size_t frames) {
  for (std::size_t i = 0; i < frames; ++i, ++read_) {
    const std::int16_t* s = &samples_[2 * static_cast<std::size_t>(read_ % capacity_)];
    out[2 * i] = s[0];
    out[2 * i + 1] = s[1];
  }
}

void SoundRing::Read(std::int16_t* interleaved, std::size_t frames) {
  std::unique_lock lock(mutex_);
  std::size_t done = 0;
  for (;;) {
    if (closed_ || paused_) break;
    // The old stream's tail first: it is no part of the stream.
    const std::size_t tail = std::min<std::size_t>(tailFrames_, frames - done);
    TakeLocked(interleaved + 2 * done, tail);
    tailFrames_ -= tail;
    done += tail;
    if (done == frames || !primed_) break;
    const std::size_t queued = QueuedLocked() - static_cast<std::size_t>(tailFrames_);
    if (queued < frames - done && !ended_) {
      // The stream flows but the writer is behind: wait for it rather than leave a gap.
      ++waits_;
      // A writer that waits for frames not taken yet makes nothing more until they are: the
      // reader then takes what there is. (The writer waits only a lead ahead, with far more than a
      // block in the ring: this is a safeguard against waiting for each other, not a way the
      // stream goes.)
      readerWake_.wait(lock, [&] {
        return closed_ || paused_ || !primed_ || ended_ || tailFrames_ > 0 ||
               (writerWaiting_ && firstFrame_ + streamRead_ < writerFrame_) ||
               QueuedLocked() >= frames - done;
      });
      if (!primed_ || tailFrames_ > 0 || closed_ || paused_) continue;  // restarted or stopped
    }
    const std::size_t n = std::min(QueuedLocked(), frames - done);
    TakeLocked(interleaved + 2 * done, n);
    streamRead_ += n;
    done += n;
    lastReadAt_ = HostClock::now();
    lastBlockFrames_ = frames;
    break;
  }
  lock.unlock();
  if (done < frames)
    std::memset(interleaved + 2 * done, 0, (frames - done) * 2 * sizeof(std::int16_t));
  writerWake_.notify_all();
}

void SoundRing::SetPaused(bool paused) {
  {
    std::lock_guard lock(mutex_);
    if (paused == paused_) return;
    const HostClock::time_point now = HostClock::now();
    if (paused) {
      pausedAt_ = now;
    } else {
      lastReadAt_ += now - pausedAt_;  // the pause is no time of the stream's
    }
    paused_ = paused;
  }
  readerWake_.notify_all();
  writerWake_.notify_all();
}

bool SoundRing::Paused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

void SoundRing::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  readerWake_.notify_all();
  writerWake_.notify_all();
}

void SoundRing::Notify() {
  // Under the mutex, so that a waiter between its look and its wait cannot miss it.
  { std::lock_guard lock(mutex_); }
  writerWake_.notify_all();
}

void SoundRing::SetLatencyFrames(std::size_t frames) {
  std::lock_guard lock(mutex_);
  latencyFrames_ = frames;
}

std::uint64_t SoundRing::HeardFrame(HostClock::time_point now) const {
  std::lock_guard lock(mutex_);
  std::uint64_t heard = firstFrame_ + streamRead_;
  if (streamRead_ > 0) {
    const HostClock::time_point at = paused_ ? pausedAt_ : now;
    const auto sinceNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(at - lastReadAt_).count();
    const std::uint64_t since =
        sinceNs <= 0 ? 0
                     : static_cast<std::uint64_t>(sinceNs) * machine::kOutputRateHz / 1'000'000'000;
    heard += std::min<std::uint64_t>(since, lastBlockFrames_);
  }
  heard = heard > latencyFrames_ ? heard - latencyFrames_ : 0;
  return std::max(heard, firstFrame_);
}

bool SoundRing::Drained() const {
  std::lock_guard lock(mutex_);
  return ended_ && QueuedLocked() == 0;
}

std::uint64_t SoundRing::Waits() const {
  std::lock_guard lock(mutex_);
  return waits_;
}

}  // namespace qex::host
