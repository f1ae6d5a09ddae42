#pragma once
// The screen on its way from the intro thread, which runs ahead of the sound heard by a short
// lead, to the main thread, which shows each retrace's frame when the sound reaches its instant.
// Each entry is one instant: a retrace's frame (with the video mode at that retrace) or a mode
// set. The frames wait in a few slots of their own; when every slot is taken (a main thread that
// stopped taking them), the oldest waiting frame makes room, as the window would skip it anyway.
//
// Thread contract: WriteSlot, PublishFrame, PublishMode and Clear on the writer (intro) thread;
// TakeDue on the reader (main) thread. Each side holds the lock only to move an index.
#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "host/desktop/screen_window.h"
#include "machine/time.h"

namespace qex::host {

class FrameQueue {
 public:
  // Enough for a lead of `slots` - 2 retraces.
  explicit FrameQueue(std::size_t slots);

  // Writer: the slot the next frame is written into (the same one until it is published).
  ScreenFrame& WriteSlot();
  // Writer: the frame in the write slot is due at `when`; `stream` tells the run it belongs to.
  void PublishFrame(machine::Ticks when, std::uint64_t stream);
  // Writer: the video mode became `mode` at `when`.
  void PublishMode(machine::Ticks when, std::uint64_t stream, std::uint8_t mode);
  // Writer: drops everything not yet taken (the run starts over elsewhere).
  void Clear();

  struct Taken {
    bool frame = false;  // `shown` holds a newer frame
    bool mode = false;   // `mode` was set
    std::uint64_t stream = 0;
  };
  // Reader: takes every entry due at `heard`: the newest frame is copied to `shown`, and `mode`
  // follows the frames' and the mode sets' modes in order.
  Taken TakeDue(machine::Ticks heard, ScreenFrame* shown, std::uint8_t* mode);

 private:
  struct Entry {
    machine::Ticks when;
    std::uint64_t stream;
    int slot;  // -1: a mode set
    std::uint8_t mode;
  };

  std::mutex mutex_;
  std::vector<ScreenFrame> slots_;
  std::vector<int> free_;      // under the mutex
  std::deque<Entry> entries_;  // under the mutex, in the order published
  int writing_ = -1;           // writer only
};

}  // namespace qex::host
