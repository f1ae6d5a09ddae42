/*
 * Drives the DAC's byte-by-byte protocol and the VGA mode set directly, without a whole PC around
 * them. Selecting an index restarts at red; three data accesses then pass through red, green and
 * blue before the index moves on, wrapping from 255 to 0. The tests look at the result through the
 * flat table of 768 components, where entry n starts at 3n. Each test builds its own objects, so
 * no state passes between them.
 */
#include "machine/vga.h"

#include <gtest/gtest.h>

#include <vector>

namespace qex::machine {
namespace {

TEST(DacTest, EntryTakesItsColourOnlyWhenBlueIsWritten) {
  Dac dac;
  dac.SetWriteIndex(5);
  dac.Write(10);
  dac.Write(20);
  EXPECT_EQ(dac.Entries()[15], 0);  // nothing committed yet
  dac.Write(30);
  EXPECT_EQ(dac.Entries()[15], 10);
  EXPECT_EQ(dac.Entries()[16], 20);
  EXPECT_EQ(dac.Entries()[17], 30);
}

TEST(DacTest, ReselectingDiscardsAPartialEntry) {
  Dac dac;
  dac.SetWriteIndex(0);
  dac.Write(63);
  dac.Write(63);
  dac.SetWriteIndex(0);  // the two components are dropped
  dac.Write(1);
  dac.Write(2);
  dac.Write(3);
  EXPECT_EQ(dac.Entries()[0], 1);
  EXPECT_EQ(dac.Entries()[1], 2);
  EXPECT_EQ(dac.Entries()[2], 3);
}

// Higher bits are masked off, not clamped: 64 becomes 0, FFh becomes 63 and 41h becomes 1.
TEST(DacTest, OnlyTheLowSixBitsAreStored) {
  Dac dac;
  dac.SetWriteIndex(1);
  dac.Write(64);
  dac.Write(0xFF);
  dac.Write(0x41);
  EXPECT_EQ(dac.Entries()[3], 0);
  EXPECT_EQ(dac.Entries()[4], 63);
  EXPECT_EQ(dac.Entries()[5], 1);
}

TEST(DacTest, AWriteOfManyValuesIsTheWritesOfEachInTurn) {
  // From every kind of start (mid-entry, near the wrap), values with the high bits set, counts
  // that end mid-entry and counts past the whole table; then one more value, to see the
  // component counter where each left it.
  struct Case {
    int index, partial;
    std::size_t count;
  };
  // The 2,000 values go round the 768-component table more than twice and stop two components into
  // an entry; the count of 0 must leave the two pending components alone.
  for (const Case c : {Case{0, 0, 768}, Case{0, 1, 5}, Case{7, 2, 31}, Case{250, 0, 40},
                       Case{255, 1, 3}, Case{3, 0, 2000}, Case{128, 2, 0}, Case{9, 0, 1}}) {
    std::vector<std::uint8_t> values(c.count);
    for (std::size_t i = 0; i < values.size(); ++i)
      values[i] = static_cast<std::uint8_t>(i * 37 + 200);
    Dac one, many;
    for (Dac* dac : {&one, &many}) {
      dac->SetWriteIndex(static_cast<std::uint8_t>(c.index));
      for (int k = 0; k < c.partial; ++k) dac->Write(static_cast<std::uint8_t>(50 + k));
    }
    for (std::uint8_t v : values) one.Write(v);
    many.Write(values.data(), values.size());
    // The extra value shows up only where two components are pending: in the case with count 0 it
    // completes the entry 50, 51, 99. Elsewhere it stays pending, and a counter that was too far
    // on would wrongly commit it.
    one.Write(99);
    many.Write(99);
    EXPECT_EQ(many.Entries(), one.Entries()) << "from " << c.index << ", " << c.count << " values";
  }
}

TEST(DacTest, WriteIndexWrapsAfterEntry255) {
  Dac dac;
  dac.SetWriteIndex(255);
  for (int v : {1, 2, 3, 4, 5, 6}) dac.Write(static_cast<std::uint8_t>(v));
  EXPECT_EQ(dac.Entries()[765], 1);
  EXPECT_EQ(dac.Entries()[767], 3);
  EXPECT_EQ(dac.Entries()[0], 4);
  EXPECT_EQ(dac.Entries()[2], 6);
}

TEST(DacTest, ReadsComponentsInOrderAndWraps) {
  Dac dac;
  PaletteBytes p{};
  p[765] = 7;
  p[766] = 8;
  p[767] = 9;
  p[0] = 10;
  dac.Load(p);
  dac.SetReadIndex(255);
  EXPECT_EQ(dac.Read(), 7);
  EXPECT_EQ(dac.Read(), 8);
  EXPECT_EQ(dac.Read(), 9);
  EXPECT_EQ(dac.Read(), 10);
  // Four reads have left the counter at green of entry 0, so only a reset of both index and
  // component gives 7 again.
  dac.SetReadIndex(255);  // re-selection restarts at red
  EXPECT_EQ(dac.Read(), 7);
}

struct DefaultEntry {
  int index, r, g, b;
};

TEST(VgaTest, ModeSetClearsTheWindowAndLoadsTheBiosPalette) {
  Vga vga;
  // Marks both ends of the 64 KB window, so the zeros read after the mode set prove that all of
  // its range is reached.
  vga.Window()[0] = 9;
  vga.Window()[65'535] = 9;
  vga.SetMode(Vga::kModeGraphics);
  EXPECT_EQ(vga.Window()[0], 0);
  EXPECT_EQ(vga.Window()[65'535], 0);
  // Telling entries of the standard table: EGA colours, greys, the rings, black at the end.
  const DefaultEntry entries[] = {
      {0, 0, 0, 0},     {1, 0, 0, 42},     {6, 42, 21, 0},  {15, 63, 63, 63},  {16, 0, 0, 0},
      {24, 28, 28, 28}, {31, 63, 63, 63},  {32, 0, 0, 63},  {36, 63, 0, 63},   {40, 63, 0, 0},
      {44, 63, 63, 0},  {48, 0, 63, 0},    {52, 0, 63, 63}, {55, 0, 16, 63},   {56, 31, 31, 63},
      {104, 0, 0, 28},  {128, 14, 14, 28}, {176, 0, 0, 16}, {247, 11, 12, 16}, {248, 0, 0, 0},
      {255, 0, 0, 0}};
  for (const auto& e : entries) {
    SCOPED_TRACE(e.index);
    EXPECT_EQ(vga.Palette().Entries()[e.index * 3 + 0], e.r);
    EXPECT_EQ(vga.Palette().Entries()[e.index * 3 + 1], e.g);
    EXPECT_EQ(vga.Palette().Entries()[e.index * 3 + 2], e.b);
  }
}

}  // namespace
}  // namespace qex::machine
