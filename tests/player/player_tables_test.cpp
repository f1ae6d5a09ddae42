// The player's lookup tables: their telling values, the note map's boundaries and the three notes
// whose period is not ProTracker's.
#include "player/player_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace qex {
namespace {

TEST(PlayerTablesTest, FrequencyTable) {
  // The table holds nothing useful until this fill has run. The cases pin both edges of its range:
  // 110 and 880 still give a value, while 109 and 881 give 0.
  FillFrequencyTable();
  const std::pair<std::uint16_t, std::uint16_t> cases[] = {{109, 0},   {110, 747}, {113, 727},
                                                           {428, 191}, {856, 95},  {880, 93},
                                                           {881, 0},   {4095, 0},  {0, 0}};
  for (auto [period, value] : cases) EXPECT_EQ(FrequencyOf(period), value) << period;
}

TEST(PlayerTablesTest, TempoDivisorTable) {
  FillTempoDivisorTable();
  const auto& table = PlayerTables.tempoDivisorTable;
  // A tempo of t means 2t/5 ticks a second. Tempo 45 gives 18, whose divisor of about 66,288 does
  // not fit 16 bits, so it is held at 65,535.
  for (int t = 32; t <= 45; ++t) EXPECT_EQ(table[t], 65'535) << t;
  const std::pair<int, std::uint16_t> cases[] = {
      {46, 64'847}, {100, 29'830} /* 29,829.5 rounds up */, {125, 23'864}, {255, 11'698}};
  for (auto [tempo, divisor] : cases) EXPECT_EQ(table[tempo], divisor) << tempo;
  // Starts at 46, the first tempo whose divisor fits: 1,193,180 / 18.4 is 64,846.7, rounded to
  // 64,847.
  for (int t = 46; t <= 255; ++t) {
    const double exact = 1'193'180.0 / (2.0 * t / 5.0);
    ASSERT_EQ(table[t], static_cast<std::uint16_t>(std::floor(exact + 0.5))) << t;
  }
}

TEST(PlayerTablesTest, NoteMapBoundaries) {
  // A period between two notes takes the note with the next larger period: 121 is already past
  // note 34 (120), so it maps to note 33 (127).
  const std::pair<std::uint16_t, int> cases[] = {{0, 35},   {113, 35}, {114, 34}, {120, 34},
                                                 {121, 33}, {763, 1},  {808, 1},  {809, 0},
                                                 {856, 0},  {857, 0},  {875, 0},  {428, 12}};
  for (auto [period, note] : cases) EXPECT_EQ(NoteMap[period], note) << period;
  // Every ProTracker period maps onto its own note.
  for (std::size_t n = 0; n < kNoteCount; ++n) EXPECT_EQ(NoteMap[kFiveOctavePeriods[n + 12]], n);
}

TEST(PlayerTablesTest, NotePeriodsAreProTrackersExceptThreeNotes) {
  for (std::size_t n = 0; n < kNoteCount; ++n) {
    const std::uint16_t protracker = kFiveOctavePeriods[n + 12];
    if (n == 28 || n == 31 || n == 32) {
      EXPECT_EQ(NotePeriods[n], protracker - 1) << n;
    } else {
      EXPECT_EQ(NotePeriods[n], protracker) << n;
    }
  }
  // Fixed numbers, because the loop above only compares the two tables with each other.
  EXPECT_EQ(NotePeriods[28], 169);
  EXPECT_EQ(NotePeriods[31], 142);
  EXPECT_EQ(NotePeriods[32], 134);
  EXPECT_EQ(kFiveOctavePeriods[0], 1712);
  EXPECT_EQ(kFiveOctavePeriods[59], 56);
  EXPECT_EQ(kFiveOctavePeriods[60], 0);
}

TEST(PlayerTablesTest, LookupNotePeriod) {
  // The cell's period picks a note through NoteMap and that note's NotePeriods entry is played, so
  // 170 finds note 28 and comes back as 169.
  const std::pair<std::uint16_t, std::uint16_t> cases[] = {
      {870, 856},
      {100, 113},
      {500, 508},
      {170, 169},
      {143, 142},
      {135, 134},
      {339, 339},
      {0, 113},
      // Periods above 875 lie outside NoteMap and play C-1.
      {876, 856},
      {4095, 856}};
  for (auto [cell, playing] : cases) EXPECT_EQ(LookupNotePeriod(cell), playing) << cell;
}

TEST(PlayerTablesTest, VolumeCurveAndSineTable) {
  EXPECT_EQ(VolumeCurve[0], 0x4E20);
  EXPECT_EQ(VolumeCurve[63], 0xDF80);
  EXPECT_EQ(VolumeCurve[64], 0xDF80);
  EXPECT_EQ(VolumeCurve[20], 0xC7E0);
  EXPECT_EQ(VolumeCurve[40], 0xD550);
  // Stops at 63 because entries 63 and 64 are equal, so a strict rise would fail there.
  for (std::size_t v = 1; v < 64; ++v) EXPECT_GT(VolumeCurve[v], VolumeCurve[v - 1]) << v;
  // The 32 entries span half a sine wave, peaking at 255 for i = 16.
  for (int i = 0; i < 32; ++i)
    EXPECT_EQ(SineTable[i], std::lround(255 * std::sin(std::numbers::pi * i / 32))) << i;
}

}  // namespace
}  // namespace qex
