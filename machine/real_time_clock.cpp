#include "machine/real_time_clock.h"

namespace qex::machine {

namespace {
using Nanoseconds = std::chrono::nanoseconds;
constexpr std::uint64_t kNsPerSecond = 1'000'000'000;
// A nanosecond is 26.309619 ticks: kTicksPerMs ticks per 1,000,000 ns.
constexpr std::uint64_t kNsPerMs = 1'000'000;
}  // namespace

Ticks RealTimeClock::TicksOf(HostClock::duration d) {
  const auto ns = std::chrono::duration_cast<Nanoseconds>(d).count();
  if (ns <= 0) return 0;
  const auto n = static_cast<std::uint64_t>(ns);
  // Split into whole seconds and the rest so that no product leaves 64 bits.
  return n / kNsPerSecond * kTicksPerSecond + n % kNsPerSecond * kTicksPerMs / kNsPerMs;
}

RealTimeClock::HostClock::duration RealTimeClock::DurationOf(Ticks t) {
  const std::uint64_t rest = t % kTicksPerSecond;
  const std::uint64_t ns =
      t / kTicksPerSecond * kNsPerSecond + (rest * kNsPerMs + kTicksPerMs - 1) / kTicksPerMs;
  return std::chrono::duration_cast<HostClock::duration>(Nanoseconds(ns));
}

Ticks RealTimeClock::Now() const {
  std::lock_guard lock(mutex_);
  return TicksOf((paused_ ? pausedAt_ : HostClock::now()) - origin_);
}

RealTimeClock::HostClock::time_point RealTimeClock::HostTimeOf(Ticks t) const {
  std::lock_guard lock(mutex_);
  const HostClock::time_point origin = paused_ ? origin_ + (HostClock::now() - pausedAt_) : origin_;
  return origin + DurationOf(t);
}

void RealTimeClock::SleepUntil(Ticks t) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (cancelled_) return;
    // An instant the clock had reached when it stopped is due: the sleep ends.
    const HostClock::time_point until = origin_ + DurationOf(t);
    if ((paused_ ? pausedAt_ : HostClock::now()) >= until) return;
    // Paused: wait for Resume (or Cancel); running: for the instant, which a pause moves later.
    if (paused_) {
      wake_.wait(lock);
    } else {
      wake_.wait_until(lock, until);
    }
  }
}

void RealTimeClock::Cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  wake_.notify_all();
}

void RealTimeClock::Pause() {
  std::lock_guard lock(mutex_);
  if (paused_) return;
  paused_ = true;
  pausedAt_ = HostClock::now();
}

void RealTimeClock::Resume() {
  {
    std::lock_guard lock(mutex_);
    if (!paused_) return;
    origin_ += HostClock::now() - pausedAt_;
    paused_ = false;
  }
  wake_.notify_all();
}

bool RealTimeClock::Paused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

}  // namespace qex::machine
