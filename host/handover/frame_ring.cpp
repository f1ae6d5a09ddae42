/*
 * Hands sound between two threads under one mutex. written_ and read_ only grow: their difference
 * is the fill, never above capacity_, and each modulo capacity_ is a place in samples_. Read,
 * Discard and Close signal taken_ after unlocking, which wakes a writer waiting in WriteFrames or
 * Drain.
 */
#include "host/handover/frame_ring.h"

#include <algorithm>
#include <cstring>

namespace qex::host {

// At least one frame, since positions are taken modulo capacity_.
FrameRing::FrameRing(std::size_t capacityFrames)
    : capacity_(std::max<std::size_t>(capacityFrames, 1)), samples_(capacity_ * 2) {}

void FrameRing::WriteFrames(const std::int16_t* interleaved, std::size_t frames) {
  std::unique_lock lock(mutex_);
  writing_ = true;
  while (frames > 0) {
    taken_.wait(lock, [&] { return closed_ || written_ - read_ < capacity_; });
    if (closed_) return;
    const std::size_t at = static_cast<std::size_t>(written_ % capacity_);
    const std::size_t room = capacity_ - static_cast<std::size_t>(written_ - read_);
    // One copy stops at the array's end. With capacity_ 8, written_ 6, read_ 3 and 10 frames to
    // write, 2 go to places 6 and 7, then 3 to the start; the ring is full and the other 5 wait.
    const std::size_t n = std::min({frames, room, capacity_ - at});
    std::memcpy(&samples_[at * 2], interleaved, n * 2 * sizeof(std::int16_t));
    written_ += n;
    if (written_ - read_ == capacity_) primed_ = true;
    interleaved += n * 2;
    frames -= n;
  }
}

bool FrameRing::Drain(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Closing also ends the wait, so the second test keeps a close with frames left from passing as
  // drained.
  const bool drained = taken_.wait_for(lock, timeout, [&] {
    return closed_ || read_ == written_;
  }) && read_ == written_;
  writing_ = false;
  return drained;
}

void FrameRing::Discard() {
  {
    std::lock_guard lock(mutex_);
    read_ = written_;
    primed_ = false;  // the reader finds the ring empty until it is filled again
  }
  taken_.notify_all();
}

void FrameRing::Read(std::int16_t* interleaved, std::size_t frames) {
  {
    std::lock_guard lock(mutex_);
    std::size_t done = 0;
    while (done < frames && read_ < written_) {
      const std::size_t at = static_cast<std::size_t>(read_ % capacity_);
      const std::size_t n =
          std::min({frames - done, static_cast<std::size_t>(written_ - read_), capacity_ - at});
      std::memcpy(interleaved + done * 2, &samples_[at * 2], n * 2 * sizeof(std::int16_t));
      read_ += n;
      done += n;
    }
    if (done < frames) {
      std::memset(interleaved + done * 2, 0, (frames - done) * 2 * sizeof(std::int16_t));
      // Counts once per short read, however many frames were missing.
      if (writing_ && primed_) ++underruns_;
    }
  }
  taken_.notify_all();
}

void FrameRing::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  taken_.notify_all();
}

std::uint64_t FrameRing::Underruns() const {
  std::lock_guard lock(mutex_);
  return underruns_;
}

}  // namespace qex::host
