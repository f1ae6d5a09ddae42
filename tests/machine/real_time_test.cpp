// The machine in real time: the steady-clock clock, the timer context on a thread of its own,
// and ending a run early.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "driver/intro.h"
#include "machine/real_time_clock.h"
#include "platform/run_error.h"
#include "platform/time.h"
#include "platform/timer.h"
#include "platform/video.h"
#include "support/test_machine.h"

namespace qex {
namespace {

using machine::kTicksPerMs;
using machine::kTicksPerSecond;
using machine::RealTimeClock;
using namespace std::chrono_literals;

TEST(RealTimeClockTest, ConvertsHostDurationsToWholeTicksBothWays) {
  struct Case {
    std::chrono::nanoseconds host;
    machine::Ticks ticks;
  };
  const Case cases[] = {
      {0ns, 0},
      {1s, kTicksPerSecond},
      {1ms, kTicksPerMs},
      {1'000'000'000ns * 3600 * 24 * 365, kTicksPerSecond * 3600 * 24 * 365},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RealTimeClock::TicksOf(c.host), c.ticks) << c.host.count();
    EXPECT_EQ(RealTimeClock::DurationOf(c.ticks), c.host) << c.ticks;
  }
  EXPECT_EQ(RealTimeClock::TicksOf(-5ms), 0u);
  EXPECT_EQ(RealTimeClock::TicksOf(1ns), 26u);   // 26.3 ticks, rounded down
  EXPECT_EQ(RealTimeClock::DurationOf(1), 1ns);  // rounded up: a sleep never ends early
  EXPECT_EQ(RealTimeClock::DurationOf(27), 2ns);
  EXPECT_EQ(RealTimeClock::DurationOf(machine::kTicksPerRetrace), 14'285'715ns);
}

TEST(RealTimeClockTest, SleepsUntilTheInstantAndCancelEndsEverySleep) {
  RealTimeClock clock;
  const machine::Ticks until = clock.Now() + 2 * kTicksPerMs;
  clock.SleepUntil(until);
  EXPECT_GE(clock.Now(), until);

  auto sleeper = std::async(std::launch::async,
                            [&] { clock.SleepUntil(clock.Now() + 3600 * kTicksPerSecond); });
  std::this_thread::sleep_for(5ms);
  clock.Cancel();
  ASSERT_EQ(sleeper.wait_for(10s), std::future_status::ready);
  clock.SleepUntil(clock.Now() + 3600 * kTicksPerSecond);  // returns at once from now on
}

TEST(RealTimeClockTest, APauseStopsTheClockAndItsSleepsAndTakesNoMachineTime) {
  RealTimeClock clock;
  clock.Pause();
  const machine::Ticks stopped = clock.Now();
  // An instant already reached when the clock stopped is due; a later one waits for Resume.
  clock.SleepUntil(stopped);
  auto sleeper = std::async(std::launch::async, [&] { clock.SleepUntil(stopped + kTicksPerMs); });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(clock.Now(), stopped);
  EXPECT_EQ(sleeper.wait_for(0ms), std::future_status::timeout) << "a sleep ended while paused";
  EXPECT_TRUE(clock.Paused());

  clock.Resume();
  EXPECT_FALSE(clock.Paused());
  ASSERT_EQ(sleeper.wait_for(10s), std::future_status::ready);
  // It went on from where it stopped: the 50 ms of the pause are not machine time.
  const machine::Ticks after = clock.Now();
  EXPECT_GE(after, stopped + kTicksPerMs);
  EXPECT_LT(after, stopped + 45 * kTicksPerMs);

  // Cancel ends a sleep that waits for a paused clock too.
  clock.Pause();
  auto cancelled = std::async(std::launch::async, [&] { clock.SleepUntil(clock.Now() + 1); });
  std::this_thread::sleep_for(5ms);
  clock.Cancel();
  ASSERT_EQ(cancelled.wait_for(10s), std::future_status::ready);
}

// The desktop arrangement on a virtual clock: the timer context runs on a thread of its own
// while the intro thread hooks and unhooks the timer as StartPlayback and StopPlayback do.
struct HookedHandler {
  static inline std::atomic<int> running{0};
  static inline std::atomic<bool> overlapped{false};
  static inline std::atomic<int> calls{0};
  static inline std::vector<machine::Ticks> at;  // timer context only
  static void Run() {
    if (running.fetch_add(1) != 0) overlapped = true;
    at.push_back(Machine().Now());
    ++calls;
    Machine().bus.Out8(0x20, 0x20);
    running.fetch_sub(1);
  }
};

TEST(TimerContextThreadTest, IntroThreadHooksTheTimerWhileAnotherThreadRunsTheTimerContext) {
  machine::PcConfig config;
  config.waitsRunTimerContext = false;
  test::TestMachine m(config);
  HookedHandler::at.clear();
  const TimerVector bios = GetTimerVector();

  // The timer context runs in 1 ms steps for as long as the intro thread works.
  std::atomic<bool> introDone{false};
  std::atomic<machine::Ticks> reached{0};
  std::thread timerContext([&] {
    for (machine::Ticks t = kTicksPerMs; !introDone.load(); t += kTicksPerMs) {
      m.pc().RunTimerContextUntil(t);
      reached = t;
    }
  });
  for (int hook = 0; hook < 100; ++hook) {
    DisableInterrupts();
    const TimerVector saved = GetTimerVector();
    SetTimerVector(HandlerVector(&HookedHandler::Run));
    SetTimerDivisor(1193);  // about 1 ms
    EnableInterrupts();
    // The divisor landed at the sound's position or later: five steps on, the hook has ticked.
    const int callsBefore = HookedHandler::calls.load();
    const machine::Ticks hookedAt = m.pc().Now();
    while (reached.load() < hookedAt + 5 * kTicksPerMs) std::this_thread::yield();
    EXPECT_GE(HookedHandler::calls.load() - callsBefore, 3) << hook;
    DisableInterrupts();
    SetTimerDivisor(0);
    SetTimerVector(saved);
    EnableInterrupts();
  }
  introDone = true;
  timerContext.join();

  EXPECT_FALSE(HookedHandler::overlapped.load());
  EXPECT_EQ(GetTimerVector(), bios);
  EXPECT_EQ(m.pc().pit.Divisor(), 65'536u);
  // Outside the timer context the machine's instant is where the timer context stopped.
  EXPECT_EQ(m.pc().Now(), reached.load());
  for (std::size_t i = 1; i < HookedHandler::at.size(); ++i)
    ASSERT_LT(HookedHandler::at[i - 1], HookedHandler::at[i]) << i;
}

TEST(TimerContextThreadTest, TimeOfDayCountsTicksOfTheTimerContextThread) {
  machine::PcConfig config;
  config.waitsRunTimerContext = false;
  test::TestMachine m(config);
  std::thread timerContext([&] { m.pc().RunTimerContextUntil(10 * kTicksPerSecond); });
  timerContext.join();
  EXPECT_NEAR(static_cast<double>(TimeOfDayHundredths()), 1000, 6);
}

TEST(RunStopTest, AStopRequestEndsASleepingWaitAtOnce) {
  RealTimeClock clock;
  machine::PcConfig config;
  config.waitsRunTimerContext = false;
  config.consoleOut = std::tmpfile();
  machine::Pc pc(clock, config);
  AttachMachine(&pc);
  auto intro = std::async(std::launch::async, [] {
    try {
      DelayMs(3'600'000);
    } catch (const RunStopped&) {
      return true;
    }
    return false;
  });
  std::this_thread::sleep_for(5ms);
  pc.RequestStop();
  ASSERT_EQ(intro.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(intro.get());
  EXPECT_THROW(WaitRetrace(), RunStopped);
  AttachMachine(nullptr);
}

class StopAtRetrace : public machine::DisplayObserver {
 public:
  explicit StopAtRetrace(std::uint64_t k) : k_(k) {}
  void OnRetrace(std::uint64_t k, machine::Ticks, const machine::Vga&) override {
    if (k == k_) Machine().RequestStop();
  }

 private:
  std::uint64_t k_;
};

TEST(RunStopTest, TheIntroLetsTheStopThroughWithTheTimerGivenBack) {
  test::TestMachine m;
  const TimerVector bios = GetTimerVector();
  StopAtRetrace stop(100);
  m.pc().AddDisplayObserver(&stop);
  EXPECT_THROW(RunIntro(), RunStopped);
  EXPECT_EQ(m.pc().RetraceCount(), 100u);  // no retrace after the stop
  EXPECT_EQ(GetTimerVector(), bios);
  EXPECT_EQ(m.pc().pit.Divisor(), 65'536u);
  EXPECT_FALSE(Intro.playing);
  m.pc().RemoveDisplayObserver(&stop);
}

}  // namespace
}  // namespace qex
