#pragma once
// The BIOS keyboard buffer: key presses queue up until read. The intro only ever tests whether a
// key is waiting, so a press stays in the buffer. Any thread may press; the intro thread tests.
#include <atomic>

namespace qex::machine {

class Keyboard {
 public:
  static constexpr unsigned kBufferSize = 15;  // the BIOS buffer holds 15 keys; more are dropped

  void Press() {
    unsigned n = waiting_.load();
    while (n < kBufferSize && !waiting_.compare_exchange_weak(n, n + 1)) {
    }
  }
  bool KeyWaiting() const { return waiting_.load() > 0; }
  unsigned KeysWaiting() const { return waiting_.load(); }

 private:
  std::atomic<unsigned> waiting_{0};
};

}  // namespace qex::machine
