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

void RealTimeClock::SleepUntil(Ticks t) {
  const HostClock::time_point until = HostTimeOf(t);
  std::unique_lock lock(mutex_);
  wake_.wait_until(lock, until, [&] { return cancelled_ || HostClock::now() >= until; });
}

void RealTimeClock::Cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  wake_.notify_all();
}

}  // namespace qex::machine
