/*
 * Checks the rings scene's drawing at two levels: single blocks, rings and bars added straight to
 * the display window, then the whole scene recorded retrace by retrace. The screen works as a
 * field of byte counters: adding a block raises its pixels by one and subtracting lowers them by
 * one, so overlaps cancel whatever their order. The fixture clears the screen and marks the bytes
 * past it before each test, so a test that compares several drawings must call Clear between them.
 */
#include "scenes/rings_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "display/display.h"
#include "platform/video.h"
#include "scene_expectations.h"
#include "support/test_machine.h"

namespace qex {
namespace {

// Not 0, so that clearing too far shows up as well as drawing too far.
constexpr std::uint8_t kBeyondScreen = 0xAB;

class RingsTest : public ::testing::Test {
 protected:
  // The body runs after m is constructed although m is declared below, so the window is ready to
  // be filled.
  RingsTest() { Clear(); }
  test::TestMachine m;
  void Clear() {
    std::fill(m.window(), m.window() + 64'000, 0);
    std::fill(m.window() + 64'000, m.window() + 65'536, kBeyondScreen);
  }
  std::vector<std::uint8_t> Screen() { return {m.window(), m.window() + 64'000}; }
  bool BeyondScreenUntouched() {
    return std::all_of(m.window() + 64'000, m.window() + 65'536,
                       [](std::uint8_t b) { return b == kBeyondScreen; });
  }
  // The smallest rectangle holding every pixel that is not 0: left, top, right, bottom.
  std::array<int, 4> Bounds() {
    // Starts inverted, so the first pixel found sets all four sides and a blank screen returns
    // 320, 200, -1, -1. A count that has wrapped to exactly 0 is not seen.
    std::array<int, 4> b = {320, 200, -1, -1};
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        if (m.window()[y * 320 + x] != 0)
          b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
    return b;
  }
};

TEST_F(RingsTest, BlocksCountEachPixelModulo256) {
  AddBlock(3, 2);
  // A block is 10 by 5 pixels, hence 50 bytes of 1.
  EXPECT_EQ(std::count(m.window(), m.window() + 64'000, 1), 50);
  EXPECT_EQ(Bounds(), (std::array<int, 4>{3, 2, 12, 6}));
  m.window()[2 * 320 + 3] = 255;
  AddBlock(3, 2);
  EXPECT_EQ(m.window()[2 * 320 + 3], 0);  // no carry into the neighbour
  EXPECT_EQ(m.window()[2 * 320 + 4], 2);
  SubBlock(3, 2);
  SubBlock(3, 2);
  SubBlock(3, 2);
  // The corner goes from 0 to 0 - 3 = 253, the other 49 pixels from 2 to 2 - 3 = 255.
  EXPECT_EQ(m.window()[2 * 320 + 3], 253);
  EXPECT_EQ(m.window()[6 * 320 + 12], 255);
  EXPECT_EQ(std::count(m.window(), m.window() + 64'000, 255), 49);
}

TEST_F(RingsTest, NoBlockLeavesTheScreenAndTheBarKeepsClearOfTheRings) {
  struct Case {
    const char* name;
    void (*add)(std::int16_t, std::int16_t, std::int16_t);
    std::int16_t cx, cy, maxRadius;
    std::array<int, 4> bounds;
  };
  // The far sides add the rest of a block to centre and radius: 70 + 60 + 9 = 139 across, 70 + 60
  // + 4 = 134 down. The bar's columns 154 to 165 lie between 139 and 180, so no ring touches it.
  const Case cases[] = {
      {"ring 70,70", AddRing, 70, 70, 60, {10, 10, 139, 134}},
      {"ring 70,130", AddRing, 70, 130, 60, {10, 70, 139, 194}},
      {"ring 240,130", AddRing, 240, 130, 60, {180, 70, 309, 194}},
      {"ring 240,70", AddRing, 240, 70, 60, {180, 10, 309, 134}},
      {"bar", AddCentreBar, 155, 100, 90, {154, 10, 165, 194}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    c.add(c.cx, c.cy, c.maxRadius);
    EXPECT_EQ(Bounds(), c.bounds);
    EXPECT_TRUE(BeyondScreenUntouched());
  }
}

// The rings and the bar as their blocks, one by one, from the same sines, cosines and rounding;
// centres near the window's ends wrap the blocks round it.
TEST_F(RingsTest, RingsAndBarAreTheirBlocksOneByOne) {
  struct Case {
    const char* name;
    bool bar;
    std::int16_t cx, cy, maxRadius;
  };
  const Case cases[] = {
      {"ring 70,70", false, 70, 70, 60},           {"ring wrapping low", false, 4, 2, 23},
      {"ring wrapping high", false, 318, 199, 23}, {"bar", true, 155, 100, 90},
      {"bar wrapping low", true, 0, 3, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    for (int r = 7; r <= c.maxRadius; ++r) {
      for (int a = 0; a <= 360; ++a) {
        // The angles reach std::sin as radians, so 0 to 360 is many turns and a - 90 is no quarter
        // turn. The bar's sideways offset is a bare sine without the radius, hence -1, 0 or 1.
        const long dx = c.bar ? std::lround(std::sin(static_cast<std::int16_t>(a * r)))
                              : std::lround(r * std::sin(a));
        const long dy = std::lround(r * (c.bar ? std::sin(a - 90) : std::cos(a)));
        AddBlock(static_cast<std::int16_t>(c.cx + dx), static_cast<std::int16_t>(c.cy + dy));
      }
    }
    // All 65,536 bytes are compared because blocks wrapping below offset 0 can land past the
    // screen: row -4 starts at 65,536 - 1,280 = 64,256.
    const std::vector<std::uint8_t> blocks(m.window(), m.window() + 65'536);
    Clear();
    (c.bar ? AddCentreBar : AddRing)(c.cx, c.cy, c.maxRadius);
    EXPECT_EQ(std::vector<std::uint8_t>(m.window(), m.window() + 65'536), blocks);
  }
}

TEST_F(RingsTest, RadiiBelowTheFirstAddNothingAndRadiiBeyondTheLargestAreRefused) {
  // The first radius drawn is 7, so 6 is the largest that adds nothing.
  for (const std::int16_t radius : {std::int16_t{-300}, std::int16_t{6}}) {
    AddRing(100, 100, radius);
    AddCentreBar(100, 100, radius);
  }
  EXPECT_EQ(std::count(m.window(), m.window() + 64'000, 0), 64'000);
  EXPECT_THROW(AddRing(100, 100, kMaxRadius + 1), std::invalid_argument);
  EXPECT_THROW(AddCentreBar(100, 100, kMaxRadius + 1), std::invalid_argument);
}

TEST(RoundedSineTest, IsTheRoundedSineAtEveryAngle) {
  int mismatches = 0;
  // Counting mismatches gives one failure instead of up to 65,537.
  for (int angle = -32'768; angle <= 32'768; ++angle)
    if (RoundedSine(angle) != std::lround(std::sin(angle))) ++mismatches;
  EXPECT_EQ(mismatches, 0);
}

TEST_F(RingsTest, SceneRotates256FramesThenOnlyTheBarRemainsAndFades) {
  // The bar alone is the reference for the fade. The 77s drawn over it show that the scene starts
  // from a cleared screen, since counts added to them would not match barAlone.
  AddCentreBar(155, 100, 90);
  const std::vector<std::uint8_t> barAlone = Screen();
  std::fill(m.window(), m.window() + 64'000, 77);  // the pattern scene's leftovers

  struct Recorder : machine::DisplayObserver {
    std::vector<std::vector<std::uint8_t>> screens;
    std::vector<machine::PaletteBytes> dacs;
    void OnRetrace(std::uint64_t, machine::Ticks, const machine::Vga& vga) override {
      screens.emplace_back(vga.Window(), vga.Window() + 64'000);
      dacs.push_back(vga.Palette().Entries());
    }
  } rec;
  m.pc().AddDisplayObserver(&rec);
  RunRingsScene();
  m.pc().RemoveDisplayObserver(&rec);

  // 256 rotation frames, then the fade: the ramps' largest component is 63, so 64 passes.
  ASSERT_EQ(rec.screens.size(), 256u + 64u);
  const std::vector<std::uint8_t> rings = rec.screens[0];
  EXPECT_NE(rings, barAlone);
  for (int k = 1; k <= 256; ++k) ASSERT_EQ(rec.screens[k - 1], rings) << k;
  // The dissolve cancels every ring block, whatever the overlaps: only the bar's counts remain.
  for (int k = 257; k <= 320; ++k) ASSERT_EQ(rec.screens[k - 1], barAlone) << k;
  EXPECT_EQ(Screen(), barAlone);
  EXPECT_TRUE(BeyondScreenUntouched());

  // The fade starts from the last rotation upload, made with a start of 255: DAC entry j shows
  // saved entry j + 1. Its first pass writes that palette again, then every component falls by one.
  const test::PaletteImage ramps = test::Ramps(true);
  EXPECT_EQ(rec.dacs[0], ramps);
  EXPECT_EQ(rec.dacs[1], ramps);
  const test::PaletteImage last = test::Shifted(ramps, 255);
  EXPECT_EQ(rec.dacs[256], last);
  EXPECT_EQ(rec.dacs[257], last);
  test::PaletteImage dimmed = last;
  for (std::uint8_t& c : dimmed) c = static_cast<std::uint8_t>(c > 10 ? c - 10 : 0);
  // Index 267 follows pass 11, ten steps down: 63 has become 53, and components of 10 or less are
  // 0.
  EXPECT_EQ(rec.dacs[257 + 10], dimmed);
  // After 256 uploads the start has gone from 255 round to 0.
  EXPECT_EQ(PaletteRotation.rotationStart, 0);
  // No recorded retrace follows pass 64, so its black palette is read from the DAC directly.
  EXPECT_EQ(m.dac(), machine::PaletteBytes{});
}

}  // namespace
}  // namespace qex
