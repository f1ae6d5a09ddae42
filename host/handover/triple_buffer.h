#pragma once
// One writer thread publishes values and one reader thread takes the newest, and neither ever
// waits for the other: three slots, one being written, one being read, and the newest finished
// one in the middle. Values the reader had no time to take are skipped.
//
// Thread contract: WriteSlot and Publish on the writer thread only; TakeNewest and ReadSlot on the
// reader thread only.
#include <array>
#include <atomic>

namespace qex::host {

template <typename T>
class TripleBuffer {
 public:
  T& WriteSlot() { return slots_[write_]; }
  // The slot just written becomes the newest; the writer goes on in another one.
  void Publish() { write_ = middle_.exchange(write_ | kFresh, std::memory_order_acq_rel) & kIndex; }

  // True when a value was published since the last take; it is then in ReadSlot().
  bool TakeNewest() {
    if ((middle_.load(std::memory_order_relaxed) & kFresh) == 0) return false;
    read_ = middle_.exchange(read_, std::memory_order_acq_rel) & kIndex;
    return true;
  }
  const T& ReadSlot() const { return slots_[read_]; }

 private:
  static constexpr int kIndex = 3;
  static constexpr int kFresh = 4;

  std::array<T, 3> slots_{};
  int write_ = 0;               // writer only
  int read_ = 1;                // reader only
  std::atomic<int> middle_{2};  // slot index, with kFresh when the reader has not taken it
};

}  // namespace qex::host
