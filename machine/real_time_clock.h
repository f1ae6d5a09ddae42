#pragma once
// Machine time on the host's steady clock: instant 0 is the clock's creation. The clock can be
// paused: it then stands still, and every sleep waits until it runs again; once resumed it goes on
// from the instant where it stopped, so a pause takes no machine time at all. Now, Cancel, Pause
// and Resume: any thread. SleepUntil: one thread at a time (the intro thread).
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

  Ticks Now() const override;
  // Returns at t; while the clock is paused, not before it runs again and reaches t.
  void SleepUntil(Ticks t) override;
  void Cancel() override;

  // Stops the clock at its present instant; Resume starts it again from there. Either does
  // nothing when the clock already is in that state.
  void Pause();
  void Resume();
  bool Paused() const;

  // The host time of instant t, rounded up to the host clock's resolution, so that a sleep to it
  // never ends before t. Every pause so far moves it later by the pause's length; while paused,
  // the instant the clock would reach t if it ran again now.
  HostClock::time_point HostTimeOf(Ticks t) const;

  // Whole ticks in a host duration (rounded down; a negative duration is 0), and the host duration
  // of a tick count (rounded up). Integer only: 26,309,619 ticks are one millisecond.
  static Ticks TicksOf(HostClock::duration d);
  static HostClock::duration DurationOf(Ticks t);

 private:
  // All under the mutex.
  HostClock::time_point origin_;    // instant 0, moved later by the length of each pause
  HostClock::time_point pausedAt_;  // the host time at which the clock stopped, while paused
  bool paused_ = false;
  bool cancelled_ = false;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
};

}  // namespace qex::machine
