#pragma once
// A mutex for state that one thread uses nearly all the time: taking and giving it back cost one
// atomic instruction each while no other thread wants it, against a system mutex's call into the
// C library on every port access. A thread that finds it held sleeps on the atomic (C++20 wait
// and notify) until it is given back. Not recursive. Meets BasicLockable (std::lock_guard).
#include <atomic>

namespace qex::machine {

class LightMutex {
 public:
  void lock() {
    int expected = kFree;
    if (state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire)) return;
    LockContended(expected);
  }

  void unlock() {
    // Wake one waiter only when some thread announced that it waits.
    if (state_.exchange(kFree, std::memory_order_release) == kHeldWithWaiters) state_.notify_one();
  }

 private:
  static constexpr int kFree = 0, kHeld = 1, kHeldWithWaiters = 2;

  void LockContended(int seen) {
    // From here on the lock is taken as held-with-waiters, so that its unlock wakes the next one.
    if (seen != kHeldWithWaiters)
      seen = state_.exchange(kHeldWithWaiters, std::memory_order_acquire);
    while (seen != kFree) {
      state_.wait(kHeldWithWaiters, std::memory_order_relaxed);
      seen = state_.exchange(kHeldWithWaiters, std::memory_order_acquire);
    }
  }

  std::atomic<int> state_{kFree};
};

}  // namespace qex::machine
