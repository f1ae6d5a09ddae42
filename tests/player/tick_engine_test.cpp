// The tick engine: when rows are read, where the order flow goes, and what a row does to each
// channel's voice.
#include <gtest/gtest.h>

#include "player/player_tables.h"
#include "support/module_builder.h"
#include "support/player_fixture.h"

namespace qex {
namespace {

using test::Gf1Access;
using test::ModSample;
using test::ModuleBuilder;
using test::PlayerFixture;
using test::WaveSample;

struct FlowCell {
  int pattern, row, channel;
  std::uint8_t effect, param;
};

struct FlowCase {
  const char* what;
  std::vector<std::uint8_t> orders;
  std::vector<std::pair<int, std::uint8_t>> extraOrders;  // entries beyond the song length
  std::vector<FlowCell> cells;
  std::vector<std::pair<int, RowPosition>> expected;  // the n-th row read (from 0) was read here
};

TEST(TickEngineTest, OrderFlow) {
  auto at = [](int order, int pattern, int row) {
    return RowPosition{static_cast<std::uint8_t>(order), static_cast<std::uint8_t>(pattern),
                       static_cast<std::uint8_t>(row)};
  };
  const FlowCase cases[] = {
      {"the song wraps to position 0, row 0 after its last row",
       {0, 1},
       {},
       {},
       {{63, at(0, 0, 63)}, {64, at(1, 1, 0)}, {127, at(1, 1, 63)}, {128, at(0, 0, 0)}}},
      {"playing starts at OrderTable[0]", {3, 0}, {}, {}, {{0, at(0, 3, 0)}, {64, at(1, 0, 0)}}},
      {"B05 continues at row 0 of position 5",
       {0, 1, 2, 3, 4, 5},
       {},
       {{0, 2, 1, 0xB, 5}},
       {{2, at(0, 0, 2)}, {3, at(5, 5, 0)}, {4, at(5, 5, 1)}}},
      {"B05 beyond a song length of 3 plays OrderTable[5], then position 0",
       {0, 1, 2},
       {{5, 3}},
       {{0, 0, 0, 0xB, 5}},
       {{1, at(5, 3, 0)}, {64, at(5, 3, 63)}, {65, at(0, 0, 0)}}},
      {"a jump to position 128 or more restarts the song",
       {0, 1},
       {},
       {{1, 0, 0, 0xB, 0x80}},
       {{64, at(1, 1, 0)}, {65, at(0, 0, 0)}}},
      {"D10 continues at row 16 of the next position (binary, not decimal)",
       {0, 1},
       {},
       {{0, 1, 0, 0xD, 0x10}},
       {{1, at(0, 0, 1)}, {2, at(1, 1, 16)}, {3, at(1, 1, 17)}}},
      {"D00 on the last position continues at position 0, row 0",
       {0, 1},
       {},
       {{1, 0, 0, 0xD, 0}},
       {{64, at(1, 1, 0)}, {65, at(0, 0, 0)}}},
      {"two breaks in one row: only the first (lowest channel) counts",
       {0, 1},
       {},
       {{0, 0, 0, 0xD, 5}, {0, 0, 1, 0xD, 0x10}},
       {{1, at(1, 1, 5)}}},
      {"a break to row 64 or more ends at row 0 of the position after its target",
       {0, 1, 2},
       {},
       {{0, 0, 0, 0xD, 0x40}},
       {{1, at(2, 2, 0)}}},
      {"a jump after a break overrides the break's position and row",
       {0, 1, 2, 3},
       {},
       {{0, 0, 0, 0xD, 0x10}, {0, 0, 1, 0xB, 2}},
       {{1, at(2, 2, 0)}}},
      {"a break after a jump moves on from the jump's position",
       {0, 1, 2, 3},
       {},
       {{0, 0, 0, 0xB, 2}, {0, 0, 1, 0xD, 0x10}},
       {{1, at(3, 3, 16)}}},
      {"a break after a jump beyond the song wraps to position 0",
       {0, 1, 2},
       {{5, 1}},
       {{0, 0, 0, 0xB, 5}, {0, 0, 1, 0xD, 3}},
       {{1, at(0, 0, 3)}}},
      {"the row after a break is read normally",
       {0, 1},
       {},
       {{0, 0, 0, 0xD, 62}},
       {{1, at(1, 1, 62)}, {2, at(1, 1, 63)}, {3, at(0, 0, 0)}}},
  };
  for (const FlowCase& c : cases) {
    ModuleBuilder b;
    b.Orders(c.orders);
    for (auto [position, pattern] : c.extraOrders) b.OrderEntry(position, pattern);
    for (const FlowCell& cell : c.cells)
      b.Cell(cell.pattern, cell.row, cell.channel, 0, 0, cell.effect, cell.param);
    PlayerFixture f;
    f.LoadAndStart(b.Build());
    const auto rows = f.Rows(c.expected.back().first + 1);
    for (auto [n, where] : c.expected)
      EXPECT_EQ(rows[static_cast<std::size_t>(n)], where) << c.what << ", row " << n;
  }
}

// The ticks (counted from 1 after StartPlayback) on which rows are read.
std::vector<int> RowTicks(int ticks) {
  std::vector<int> at;
  for (int t = 1; t <= ticks; ++t) {
    const auto before = Sequencer.rowsRead;
    PlayerTick();
    if (Sequencer.rowsRead != before) at.push_back(t);
  }
  return at;
}

TEST(TickEngineTest, RowTimesAndPatternDelay) {
  {
    PlayerFixture f;
    f.LoadAndStart(ModuleBuilder().Build());
    EXPECT_EQ(RowTicks(20), (std::vector<int>{6, 12, 18}));
  }
  {
    ModuleBuilder b;
    b.Cell(0, 1, 0, 0, 0, 0xE, 0xE0);
    PlayerFixture f;
    f.LoadAndStart(b.Build());
    EXPECT_EQ(RowTicks(20), (std::vector<int>{6, 12, 18})) << "EE0 delays nothing";
  }
  {
    // EE3 holds row 1 for three more row times, 4 x 6 ticks in all, and channel 1's slide runs on.
    ModuleBuilder b;
    b.Sample(1, WaveSample(1000))
        .Cell(0, 0, 1, 1, 428)
        .Cell(0, 1, 0, 0, 0, 0xE, 0xE3)
        .Cell(0, 1, 1, 0, 0, 0x1, 1);
    PlayerFixture f;
    f.LoadAndStart(b.Build());
    EXPECT_EQ(RowTicks(42), (std::vector<int>{6, 12, 36, 42}));
    EXPECT_EQ(Sequencer.channels[1].period, 428 - 24);
    EXPECT_EQ(Sequencer.lastRowRead.row, 3);
  }
}

// The register writes one row tick makes on voice 0 (the row is row `row`).
std::vector<Gf1Access> RowWrites(PlayerFixture& f, int row) {
  f.Ticks(row == 0 ? 5 : 0);
  f.card().ClearLog();
  f.Ticks(1);
  auto writes = f.card().WritesForVoice(0);
  f.Ticks(5);
  return writes;
}

bool Has(const std::vector<Gf1Access>& writes, std::uint8_t reg) {
  return std::any_of(writes.begin(), writes.end(),
                     [reg](const Gf1Access& w) { return w.reg == reg; });
}

TEST(TickEngineTest, WhatACellDoesToItsVoice) {
  ModSample looping = WaveSample(2000, 30, 3);
  looping.loopStartWords = 100;
  looping.loopLengthWords = 200;
  ModuleBuilder b;
  b.Sample(1, WaveSample(1000, 50)).Sample(2, looping).Sample(3, WaveSample(1000, 40, 2));
  // Row by row on channel 0:
  b.Cell(0, 0, 0, 1, 428, 0xC, 20)                  // 0: note, volume 20
      .Cell(0, 1, 0, 0, 0)                          // 1: empty
      .Cell(0, 2, 0, 1, 0)                          // 2: sample number alone
      .Cell(0, 3, 0, 0, 214)                        // 3: period alone
      .Cell(0, 4, 0, 1, 320)                        // 4: the same one-shot sample again
      .Cell(0, 5, 0, 2, 320)                        // 5: a looping sample
      .Cell(0, 6, 0, 2, 428)                        // 6: the same looping sample again
      .Cell(0, 7, 0, 3, 214, 0x3, 8)                // 7: tone-portamento note with another sample
      .Cell(0, 8, 0, 3, 300)                        // 8: a note of that sample
      .Cell(0, 9, 0, 3, 320)                        // 9: and again
      .RawCell(0, 10, 0, {0x20, 0x00, 0x50, 0x00})  // 10: sample 37 alone: none
      .RawCell(0, 11, 0, {0x2F, 0xFF, 0x50, 0x00})  // 11: sample 37 with period 4095
      .Cell(0, 12, 0, 0, 0, 0xC, 10);               // 12: volume alone
  PlayerFixture f;
  f.LoadAndStart(b.Build());
  const ChannelState& ch = Sequencer.channels[0];
  const SampleInfo& s1 = Module.sampleTable[1];
  const SampleInfo& s3 = Module.sampleTable[3];

  auto row0 = RowWrites(f, 0);
  EXPECT_TRUE(Has(row0, 0x04));
  EXPECT_EQ(ch.volume, 20);

  EXPECT_TRUE(RowWrites(f, 1).empty()) << "an empty cell changes nothing";
  EXPECT_EQ(ch.period, 428);

  const std::vector<Gf1Access> volumeOnly = {
      {0, 0x0D, 0x03, 8}, {0, 0x07, 0, 16}, {0, 0x08, VolumeCurve[50], 16}, {0, 0x0D, 0x00, 8}};
  EXPECT_EQ(RowWrites(f, 2), volumeOnly) << "a sample number alone: the volume from silence";
  EXPECT_EQ(ch.period, 428);
  EXPECT_EQ(ch.volume, 50);

  auto row3 = RowWrites(f, 3);
  EXPECT_TRUE(Has(row3, 0x02) && Has(row3, 0x04)) << "a period alone rewrites loop and end";
  EXPECT_EQ(ch.volume, 50) << "at the channel's volume";
  EXPECT_EQ(row3.back(), (Gf1Access{0, 0x01, FrequencyOf(214), 16}));

  auto row4 = RowWrites(f, 4);
  EXPECT_TRUE(Has(row4, 0x0A) && !Has(row4, 0x02) && !Has(row4, 0x04))
      << "the same one-shot sample keeps its loop and end";
  EXPECT_TRUE(Has(RowWrites(f, 5), 0x04));
  EXPECT_TRUE(Has(RowWrites(f, 6), 0x04)) << "a looping sample always gets them";

  auto row7 = RowWrites(f, 7);
  EXPECT_FALSE(Has(row7, 0x00)) << "a tone-portamento note is not started";
  // No note frequency either: the only one is the portamento's first step, on the row tick.
  EXPECT_EQ(
      std::count_if(row7.begin(), row7.end(), [](const Gf1Access& w) { return w.reg == 0x01; }), 1);
  EXPECT_EQ(row7.back(), (Gf1Access{0, 0x01, FrequencyOf(420), 16}));
  EXPECT_EQ(ch.notePeriod, 428);
  EXPECT_EQ(ch.portaTarget, 214);
  EXPECT_EQ(ch.volume, 40);
  EXPECT_EQ(ch.sample, 3);

  // Sample 3 was named but never started: the voice still holds sample 2's loop and end, so its
  // first note writes them although the cell names the channel's sample.
  auto row8 = RowWrites(f, 8);
  EXPECT_TRUE(Has(row8, 0x04));
  EXPECT_EQ(f.card().VoiceRegister(0, 0x04), AddressHigh(s3.dramEnd));
  EXPECT_EQ(f.card().VoiceRegister(0, 0x05), AddressLow(s3.dramEnd));
  EXPECT_EQ(ch.portaTarget, 0);
  EXPECT_FALSE(Has(RowWrites(f, 9), 0x04));

  EXPECT_TRUE(RowWrites(f, 10).empty()) << "a sample number above 31 counts as none";
  auto row11 = RowWrites(f, 11);
  EXPECT_TRUE(Has(row11, 0x04)) << "with a period: the channel's sample, as with no number";
  EXPECT_EQ(ch.sample, 3);
  EXPECT_EQ(ch.period, 856) << "a period above 875 plays C-1";
  EXPECT_EQ(ch.notePeriod, 4095);

  const auto row12 = RowWrites(f, 12);
  EXPECT_FALSE(Has(row12, 0x00));
  EXPECT_EQ(ch.volume, 10);
  (void)s1;
}

TEST(TickEngineTest, ANoteBeforeAnySamplePlaysNothing) {
  // With no sample named yet the note starts the empty sample 0: its all-zero record parks the
  // voice at card address 0, which holds 0 after the card's detection, with its loop and end.
  ModuleBuilder b;
  b.Sample(1, WaveSample(1000)).Cell(0, 0, 0, 0, 428);
  PlayerFixture f;
  f.LoadAndStart(b.Build());
  const auto writes = RowWrites(f, 0);
  EXPECT_TRUE(Has(writes, 0x04));
  for (int reg : {0x02, 0x03, 0x04, 0x05, 0x0A, 0x0B})
    EXPECT_EQ(f.card().VoiceRegister(0, reg), 0) << reg;
  EXPECT_EQ(f.card().Memory()[0], 0);
}

TEST(TickEngineTest, NoCardNoModuleNoSteps) {
  PlayerFixture f;
  f.LoadAndStart(ModuleBuilder().Build());
  GusDriver.gusBase = 0;
  f.Ticks(12);
  EXPECT_EQ(Sequencer.rowsRead, 0u);
  EXPECT_EQ(Sequencer.tickCountdown, 6);
  GusDriver.gusBase = 0x220;
  f.Ticks(6);
  EXPECT_EQ(Sequencer.rowsRead, 1u);
}

}  // namespace
}  // namespace qex
