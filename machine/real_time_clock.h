#pragma once
// Machine time on the host's steady clock: instant 0 is the clock's creation. Now and Cancel: any
// thread. SleepUntil: one thread at a time (the intro thread).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "machine/clock.h"

namespace qex::machine {

class RealTimeClock : public Clock {
 public:
  using HostClock = std::chrono::steady_clock;

  RealTimeClock() : origin_(HostClock::now()) {}

  Ticks Now() const override { return TicksOf(HostClock::now() - origin_); }
  void SleepUntil(Ticks t) override;
  void Cancel() override;

  // The host time of instant t, rounded up to the host clock's resolution, so that a sleep to it
  // never ends before t.
  HostClock::time_point HostTimeOf(Ticks t) const { return origin_ + DurationOf(t); }

  // Whole ticks in a host duration (rounded down; a negative duration is 0), and the host duration
  // of a tick count (rounded up). Integer only: 26,309,619 ticks are one millisecond.
  static Ticks TicksOf(HostClock::duration d);
  static HostClock::duration DurationOf(Ticks t);

 private:
  const HostClock::time_point origin_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool cancelled_ = false;
};

}  // namespace qex::machine
