// The player's lifetime on the machine's own timer: the hook, the tick rate, the first row, the
// hand-back of the timer, and the release of the card and the memory.
#include <gtest/gtest.h>

#include "platform/time.h"
#include "support/module_builder.h"
#include "support/player_fixture.h"

namespace qex {
namespace {

using machine::kTicksPerPitClock;
using test::ModuleBuilder;
using test::PlayerFixture;

TEST(PlayerLifetimeTest, PlaybackRunsFromTheTimerAtTheModulesRate) {
  ModuleBuilder b;
  b.Sample(1, test::WaveSample(1000)).Cell(0, 0, 0, 1, 428).Cell(0, 1, 0, 0, 0, 0xF, 0x20);
  PlayerFixture f;
  ASSERT_EQ(f.Load(b.Build()), 0);
  machine::Pc& pc = f.machine().pc();
  const TimerVector bios = GetTimerVector();
  const machine::Ticks start = pc.Now();
  StartPlayback();
  EXPECT_NE(GetTimerVector(), bios);
  EXPECT_EQ(PlayerLifetime.savedTimerVector, bios);
  EXPECT_EQ(pc.pit.Divisor(), 23'864u);
  EXPECT_TRUE(pc.pic.InterruptsEnabled());
  EXPECT_EQ(Sequencer.patternDelay, 1);

  // The first row is read on the sixth tick: 6 x 23,864 timer clocks, 120 ms.
  const machine::Ticks tick = 23'864 * kTicksPerPitClock;
  pc.WaitUntil(start + 6 * tick - 1);
  EXPECT_EQ(Sequencer.rowsRead, 0u);
  pc.WaitUntil(start + 6 * tick);
  EXPECT_EQ(Sequencer.rowsRead, 1u);
  EXPECT_EQ(f.card().VoiceRegister(0, 0x01), 191);

  // Row 1 sets tempo 32: the timer restarts at that tick with divisor 65,535.
  pc.WaitUntil(start + 12 * tick);
  EXPECT_EQ(Sequencer.rowsRead, 2u);
  EXPECT_EQ(pc.pit.Divisor(), 65'535u);
  EXPECT_EQ(pc.pit.NextExpiry(), start + 12 * tick + 65'535 * kTicksPerPitClock);

  // The system's own timer work does not run meanwhile.
  const std::uint32_t timeOfDay = TimeOfDayHundredths();
  DelayMs(5'000);
  EXPECT_EQ(TimeOfDayHundredths(), timeOfDay);

  f.card().ClearLog();
  StopPlayback();
  EXPECT_EQ(GetTimerVector(), bios);
  EXPECT_EQ(pc.pit.Divisor(), 65'536u);
  EXPECT_TRUE(f.card().Log().empty()) << "the voices keep sounding until ReleasePlayer";
  const std::uint32_t rows = Sequencer.rowsRead;
  DelayMs(1'000);
  EXPECT_EQ(Sequencer.rowsRead, rows);
  EXPECT_GE(TimeOfDayHundredths(), timeOfDay + 90) << "the BIOS handler counts again";
  StopPlayback();  // a second stop changes nothing
  EXPECT_EQ(GetTimerVector(), bios);
}

TEST(PlayerLifetimeTest, ReleaseReturnsTheMemoryAndStopsVoices0To20) {
  PlayerFixture f;
  f.LoadAndStart(ModuleBuilder().Orders({0, 1, 2}).Build());
  StopPlayback();
  EXPECT_EQ(f.machine().pc().heap.BlocksInUse(), 2u);
  f.card().SetCurrentVolume(0, 0);
  f.card().ClearLog();
  ReleasePlayer();
  EXPECT_EQ(f.machine().pc().heap.BlocksInUse(), 0u);
  EXPECT_EQ(Module.patternStore, nullptr);

  // Per voice: read the voice control, write it with bits 0 and 1 set, the settling pause, then
  // again with the wavetable interrupt enable (bit 5) cleared.
  std::vector<int> voices;
  const auto& log = f.card().Log();
  ASSERT_EQ(log.size(), 21u * 10);
  for (std::size_t v = 0; v < 21; ++v) {
    const test::Gf1Access* a = &log[v * 10];
    EXPECT_TRUE(a[0].isRead && a[0].reg == 0x80) << v;
    EXPECT_EQ(a[1].reg, 0x00);
    EXPECT_EQ(a[1].value & 3, 3);
    EXPECT_EQ(a[9].reg, 0x00);
    voices.push_back(a[0].voice);
  }
  std::vector<int> expected(21);
  for (int v = 0; v < 21; ++v) expected[static_cast<std::size_t>(v)] = v;
  EXPECT_EQ(voices, expected);
}

TEST(PlayerLifetimeTest, ReleaseWithoutACardTouchesNothing) {
  PlayerFixture f;
  ASSERT_EQ(f.Load(ModuleBuilder().Build()), 0);
  GusDriver.gusBase = 0;
  f.card().ClearLog();
  ReleasePlayer();
  EXPECT_EQ(f.machine().pc().heap.BlocksInUse(), 2u);
  EXPECT_TRUE(f.card().Log().empty());
}

}  // namespace
}  // namespace qex
