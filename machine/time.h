#pragma once
// The machine's time base. Every instant is a whole number of ticks: 26,309,619,000 ticks a second
// is the least common multiple of the retrace rate (70 Hz), the millisecond, the PC timer's input
// clock (1,193,180 Hz) and the output sample rate (44,100 Hz), so none of them ever drifts. A
// 64-bit count lasts about 22 years.
#include <cstdint>

namespace qex::machine {

using Ticks = std::uint64_t;

inline constexpr Ticks kTicksPerSecond = 26'309'619'000;
inline constexpr Ticks kTicksPerMs = kTicksPerSecond / 1000;             // 26,309,619
inline constexpr Ticks kTicksPerRetrace = kTicksPerSecond / 70;          // 375,851,700
inline constexpr Ticks kTicksPerPitClock = kTicksPerSecond / 1'193'180;  // 22,050
inline constexpr Ticks kOutputRateHz = 44'100;
inline constexpr Ticks kTicksPerOutputSample = kTicksPerSecond / kOutputRateHz;  // 596,590

static_assert(kTicksPerMs * 1000 == kTicksPerSecond);
static_assert(kTicksPerRetrace * 70 == kTicksPerSecond);
static_assert(kTicksPerPitClock * 1'193'180 == kTicksPerSecond);
static_assert(kTicksPerOutputSample * kOutputRateHz == kTicksPerSecond);

// Instant of retrace k (k counts from 1; retrace k comes k/70 s after the start).
constexpr Ticks RetraceInstant(std::uint64_t k) {
  return k * kTicksPerRetrace;
}

// The first retrace instant strictly after t.
constexpr Ticks NextRetraceAfter(Ticks t) {
  return (t / kTicksPerRetrace + 1) * kTicksPerRetrace;
}

// Whatever knows the instant of the running context: the PC, or a test's hand-set time.
class TimeSource {
 public:
  virtual ~TimeSource() = default;
  // The instant of the context that is running now (intro or timer context).
  virtual Ticks Now() const = 0;
};

}  // namespace qex::machine
