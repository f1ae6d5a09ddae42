// The machine's time: retraces, waits, the PC timer and its interrupt.
#include <gtest/gtest.h>

#include "machine/pc.h"
#include "platform/keyboard.h"
#include "platform/time.h"
#include "platform/timer.h"
#include "platform/video.h"
#include "support/test_machine.h"

namespace qex {
namespace {

using machine::kTicksPerMs;
using machine::kTicksPerRetrace;

// The first wait starts exactly on instant 0 and the second exactly on a retrace, so both show
// that a retrace at the present instant does not satisfy the wait.
TEST(TimingTest, WaitRetraceReturnsAtTheNextRetraceStrictlyAfterNow) {
  test::TestMachine m;
  WaitRetrace();
  EXPECT_EQ(m.clock().Now(), kTicksPerRetrace);
  WaitRetrace();
  EXPECT_EQ(m.clock().Now(), 2 * kTicksPerRetrace);
  EXPECT_EQ(m.pc().RetraceCount(), 2u);
  // Moves the clock 1 ms off the retrace grid. The next wait then covers only the rest of the
  // period: retraces stay on multiples of kTicksPerRetrace and are not counted from the call.
  DelayMs(1);  // between retraces
  WaitRetrace();
  EXPECT_EQ(m.clock().Now(), 3 * kTicksPerRetrace);
}

// At 70 retraces a second, 2000 ms hold exactly 140, the last of them on the delay's final
// instant. An exclusive end would count 139 here. The closing wait must go on to number 281,
// because number 280 has already been taken.
TEST(TimingTest, DelayTakesEveryRetraceOnTheWayIncludingItsLastInstant) {
  test::TestMachine m;
  DelayMs(2000);
  EXPECT_EQ(m.clock().Now(), 2000 * kTicksPerMs);
  EXPECT_EQ(m.pc().RetraceCount(), 140u);
  DelayMs(2000);
  EXPECT_EQ(m.pc().RetraceCount(), 280u);
  WaitRetrace();
  EXPECT_EQ(m.pc().RetraceCount(), 281u);
}

TEST(TimingTest, KeyPressArrivesAtItsInstantAndStaysInTheBuffer) {
  test::TestMachine m;
  // Due at 15 ms: a delay ending at 14 ms must not see the key, and one ending exactly at 15 ms
  // must.
  m.pc().ScheduleKeyPress(15 * kTicksPerMs);
  DelayMs(14);
  EXPECT_FALSE(KeyWaiting());
  DelayMs(1);
  EXPECT_TRUE(KeyWaiting());
  EXPECT_TRUE(KeyWaiting());  // not consumed
}

TEST(TimingTest, BiosHandlerRunsAtTheStandardRateAndKeepsTheTimeOfDay) {
  machine::PcConfig config;
  config.timeOfDayHundredths = 12'345;
  test::TestMachine m(config);
  EXPECT_EQ(TimeOfDayHundredths(), 12'345u);
  DelayMs(10'000);
  // 18.2 ticks a second: 182 ticks in 10 s.
  EXPECT_EQ(m.pc().pic.DeliveredCount(), 182u);
  // The time of day moves in whole timer ticks of about 5.5 hundredths, so 182 ticks add about
  // 999.6. The margin of 6 allows for one tick either way.
  EXPECT_NEAR(static_cast<double>(TimeOfDayHundredths()), 12'345 + 1000, 6);
}

// A handler is a plain function without context, so the instants go to a static vector. It
// outlives the test, which is why each test that uses it clears it first.
struct TickRecorder {
  static inline std::vector<machine::Ticks> at;
  static void Handler() {
    at.push_back(Machine().Now());
    PortOut8Eoi();
  }
  static void PortOut8Eoi() { Machine().bus.Out8(0x20, 0x20); }
};

TEST(TimingTest, HookedHandlerTicksAtTheProgrammedRate) {
  test::TestMachine m;
  TickRecorder::at.clear();
  // The vector and the divisor change together with interrupts off, so no tick can reach the new
  // handler at the old rate.
  DisableInterrupts();
  const TimerVector saved = GetTimerVector();
  SetTimerVector(HandlerVector(&TickRecorder::Handler));
  SetTimerDivisor(23'864);
  EnableInterrupts();
  // The fiftieth tick would need 50 x 23,864 = 1,193,200 timer clocks, 20 more than the second
  // holds, so 49 arrive.
  DelayMs(1000);
  // 1,193,180 / 23,864 = 49.999 ticks a second; the count restarts at the divisor's last byte.
  ASSERT_EQ(TickRecorder::at.size(), 49u);
  EXPECT_EQ(TickRecorder::at[0], 23'864ULL * machine::kTicksPerPitClock);
  EXPECT_EQ(TickRecorder::at[1] - TickRecorder::at[0], 23'864ULL * machine::kTicksPerPitClock);

  DisableInterrupts();
  // A divisor of 0 counts as 65,536, the rate the BIOS handler expects.
  SetTimerDivisor(0);
  SetTimerVector(saved);
  EnableInterrupts();
  EXPECT_EQ(m.pc().pit.Divisor(), 65'536u);
}

TEST(TimingTest, TickDuringDisabledInterruptsIsHeldOnceAndDeliveredOnEnable) {
  test::TestMachine m;
  TickRecorder::at.clear();
  SetTimerVector(HandlerVector(&TickRecorder::Handler));
  SetTimerDivisor(1193);  // about 1 ms
  DisableInterrupts();
  DelayMs(10);  // ten expiries, one request held
  EXPECT_TRUE(TickRecorder::at.empty());
  EnableInterrupts();
  ASSERT_EQ(TickRecorder::at.size(), 1u);
  // The handler sees the instant of the enable, not that of the first expiry near 1 ms.
  EXPECT_EQ(TickRecorder::at[0], 10 * kTicksPerMs);
}

void HandlerWithoutEoi() {
  TickRecorder::at.push_back(Machine().Now());
}

TEST(TimingTest, NoFurtherTicksUntilEndOfInterrupt) {
  test::TestMachine m;
  TickRecorder::at.clear();
  SetTimerVector(HandlerVector(&HandlerWithoutEoi));
  SetTimerDivisor(1193);
  DelayMs(10);
  // The first tick stays in service, so the later expiries collapse into one held request.
  EXPECT_EQ(TickRecorder::at.size(), 1u);
  Machine().bus.Out8(0x20, 0x20);  // the held request is delivered at once
  EXPECT_EQ(TickRecorder::at.size(), 2u);
}

struct FlagRecorder {
  static inline std::vector<bool> flagInside;
  static void Handler() {
    flagInside.push_back(Machine().pic.InterruptsEnabled());
    DisableInterrupts();  // left clear: the return restores the interrupted program's flag
    Machine().bus.Out8(0x20, 0x20);
  }
};

TEST(TimingTest, HandlerRunsWithTheFlagClearAndItsReturnRestoresIt) {
  test::TestMachine m;
  FlagRecorder::flagInside.clear();
  SetTimerVector(HandlerVector(&FlagRecorder::Handler));
  SetTimerDivisor(1193);
  DelayMs(3);
  // Three entries also prove the restored flag: had the handler's own disable survived its return,
  // the second and third ticks would have been held.
  EXPECT_EQ(FlagRecorder::flagInside, (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(m.pc().pic.InterruptsEnabled());
}

TEST(TimingTest, NewDivisorCountsFromTheControlWord) {
  // Reprogrammed inside the handler, the timer's next interrupt comes one new period after the
  // tick that reprogrammed it.
  test::TestMachine m;
  struct Reprogram {
    static void Handler() {
      TickRecorder::at.push_back(Machine().Now());
      // Only the first tick reprograms. Later ones come at about 64.9, 119.8 and 174.8 ms, and the
      // next would fall after the 200 ms.
      if (TickRecorder::at.size() == 1) SetTimerDivisor(0);
      TickRecorder::PortOut8Eoi();
    }
  };
  TickRecorder::at.clear();
  SetTimerVector(HandlerVector(&Reprogram::Handler));
  SetTimerDivisor(11'932);
  DelayMs(200);
  ASSERT_EQ(TickRecorder::at.size(), 4u);  // at 10 ms, then every 54.9 ms
  EXPECT_EQ(TickRecorder::at[0], 11'932 * machine::kTicksPerPitClock);
  EXPECT_EQ(TickRecorder::at[1] - TickRecorder::at[0], 65'536 * machine::kTicksPerPitClock);
  EXPECT_EQ(TickRecorder::at[2] - TickRecorder::at[1], 65'536 * machine::kTicksPerPitClock);
}

TEST(TimingTest, UnansweredPortsReadAllOnes) {
  test::TestMachine m;
  EXPECT_EQ(m.pc().bus.In8(0x300), 0xFF);
  EXPECT_EQ(m.pc().bus.In16(0x300), 0xFFFF);
}

}  // namespace
}  // namespace qex
