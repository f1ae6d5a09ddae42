/*
 * Hands frames between two threads by moving slot indices, so no pixels are copied under the lock.
 * A slot is in one place at a time: the free list, a waiting entry, the writer's hand or the
 * reader's. Publishing moves it from the writer to an entry; taking or clearing that entry leads
 * it back to the free list.
 */
#include "host/desktop/frame_queue.h"

#include <algorithm>

namespace qex::host {

// At least two, so that while the reader copies from one slot, WriteSlot still finds another, free
// or waiting.
FrameQueue::FrameQueue(std::size_t slots) : slots_(std::max<std::size_t>(slots, 2)) {
  for (int i = static_cast<int>(slots_.size()) - 1; i >= 0; --i) free_.push_back(i);
}

ScreenFrame& FrameQueue::WriteSlot() {
  if (writing_ < 0) {
    std::lock_guard lock(mutex_);
    if (free_.empty()) {
      // Every slot waits to be shown: the oldest frame goes (its mode stays, as a mode set).
      const auto oldest = std::find_if(entries_.begin(), entries_.end(),
                                       [](const Entry& e) { return e.slot >= 0; });
      free_.push_back(oldest->slot);
      oldest->slot = -1;
    }
    writing_ = free_.back();
    free_.pop_back();
  }
  return slots_[static_cast<std::size_t>(writing_)];
}

void FrameQueue::PublishFrame(machine::Ticks when, std::uint64_t stream) {
  // Claims a slot if none is being written, and before locking, since WriteSlot takes the same
  // non-recursive mutex.
  WriteSlot();
  std::lock_guard lock(mutex_);
  entries_.push_back({when, stream, writing_, slots_[static_cast<std::size_t>(writing_)].mode});
  writing_ = -1;
}

void FrameQueue::PublishMode(machine::Ticks when, std::uint64_t stream, std::uint8_t mode) {
  std::lock_guard lock(mutex_);
  entries_.push_back({when, stream, -1, mode});
}

void FrameQueue::Clear() {
  std::lock_guard lock(mutex_);
  for (const Entry& e : entries_)
    if (e.slot >= 0) free_.push_back(e.slot);
  entries_.clear();
}

FrameQueue::Taken FrameQueue::TakeDue(machine::Ticks heard, ScreenFrame* shown,
                                      std::uint8_t* mode) {
  Taken taken;
  int newest = -1;
  {
    std::lock_guard lock(mutex_);
    while (!entries_.empty() && entries_.front().when <= heard) {
      const Entry e = entries_.front();
      entries_.pop_front();
      *mode = e.mode;
      taken.mode = true;
      taken.stream = e.stream;
      if (e.slot < 0) continue;
      // With frames due at 10, 20 and 30 and 25 heard, 10's slot is freed here and 20's is copied.
      if (newest >= 0) free_.push_back(newest);
      newest = e.slot;
    }
  }
  if (newest < 0) return taken;
  // The copy is made outside the lock: the slot is the reader's until given back.
  *shown = slots_[static_cast<std::size_t>(newest)];
  taken.frame = true;
  std::lock_guard lock(mutex_);
  free_.push_back(newest);
  return taken;
}

}  // namespace qex::host
