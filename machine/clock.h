#pragma once
// The intro thread's clock: virtual time, in every front end. Work takes no time, and only waits
// move it. A front end that shows the run as it goes paces it with a clock of its own that is
// this virtual clock, except that SleepUntil first waits until the host (its sound device, or
// its steady clock) has come near the instant; it never changes where the instant lies.
#include "machine/time.h"

namespace qex::machine {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Ticks Now() const = 0;
  // Returns at t (at once when t has passed), or early once Cancel() was called.
  virtual void SleepUntil(Ticks t) = 0;
  // Any thread: ends the sleep in progress and every later one at once. A clock that never
  // blocks has nothing to do.
  virtual void Cancel() {}
};

class VirtualClock : public Clock {
 public:
  Ticks Now() const override { return now_; }
  void SleepUntil(Ticks t) override {
    if (t > now_) now_ = t;
  }

 private:
  Ticks now_ = 0;
};

}  // namespace qex::machine
