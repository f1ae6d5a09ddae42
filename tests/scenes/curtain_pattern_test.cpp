// The curtain wipe and the pattern scene, frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "display/display.h"
#include "platform/video.h"
#include "scene_expectations.h"
#include "scenes/curtain_wipe.h"
#include "scenes/pattern_scene.h"
#include "support/test_machine.h"

namespace qex {
namespace {

constexpr std::uint8_t kBeyondScreen = 0xAB;

class FlatSceneTest : public ::testing::Test {
 protected:
  test::TestMachine m;
  std::vector<std::uint8_t> Screen() { return {m.window(), m.window() + 64'000}; }
  // The screen in one colour and a marker in the 1,536 bytes past it.
  void Fill(std::uint8_t colour) {
    std::fill(m.window(), m.window() + 64'000, colour);
    std::fill(m.window() + 64'000, m.window() + 65'536, kBeyondScreen);
  }
  bool BeyondScreenUntouched() {
    return std::all_of(m.window() + 64'000, m.window() + 65'536,
                       [](std::uint8_t b) { return b == kBeyondScreen; });
  }
};

struct ScreenRecorder : machine::DisplayObserver {
  std::vector<std::vector<std::uint8_t>> screens;
  std::vector<machine::PaletteBytes> dacs;
  void OnRetrace(std::uint64_t, machine::Ticks, const machine::Vga& vga) override {
    screens.emplace_back(vga.Window(), vga.Window() + 64'000);
    dacs.push_back(vga.Palette().Entries());
  }
};

TEST_F(FlatSceneTest, CurtainsMeetAndTheLastFrameWritesNothingVisibleOrPastTheScreen) {
  Fill(9);
  SetPaletteEntry(0, 10, 20, 30);  // index 0 is written whatever colour it shows
  const machine::PaletteBytes palette = m.dac();
  ScreenRecorder rec;
  m.pc().AddDisplayObserver(&rec);
  RunCurtainWipe();
  m.pc().RemoveDisplayObserver(&rec);

  ASSERT_EQ(rec.screens.size(), 161u);
  // Retrace k shows the first k - 1 frames: after frame 159 (at retrace 161) all is colour 0.
  for (int k = 1; k <= 161; ++k) ASSERT_EQ(rec.screens[k - 1], test::WipedPixels(9, k - 1)) << k;
  EXPECT_EQ(Screen(), std::vector<std::uint8_t>(64'000, 0));
  EXPECT_TRUE(BeyondScreenUntouched());
  EXPECT_EQ(m.dac(), palette);
}

TEST_F(FlatSceneTest, PatternCornersAndUnwrittenEdges) {
  Fill(7);
  DrawPattern();
  struct Case {
    int x, y, colour;
  };
  const Case cases[] = {{0, 0, 7},      {319, 0, 7},     {1, 0, 0},       {2, 0, 255},
                        {0, 1, 0},      {1, 1, 255},     {318, 199, 159}, {319, 199, 96},
                        {317, 198, 99}, {318, 198, 156}, {0, 198, 7},     {319, 198, 7}};
  for (const Case& c : cases) EXPECT_EQ(m.window()[c.y * 320 + c.x], c.colour) << c.x << "," << c.y;
  // Only columns 0 and 319 of the 100 even rows keep what was there.
  std::vector<std::uint8_t> expected = test::PatternPixels();
  for (int y = 0; y < 200; y += 2) expected[y * 320] = expected[y * 320 + 319] = 7;
  EXPECT_EQ(Screen(), expected);
  EXPECT_TRUE(BeyondScreenUntouched());
}

TEST_F(FlatSceneTest, PatternIsDrawnOnceAndAnimatedByRotationAlone) {
  Fill(0);
  ScreenRecorder rec;
  m.pc().AddDisplayObserver(&rec);
  RunPatternScene();
  m.pc().RemoveDisplayObserver(&rec);

  ASSERT_EQ(rec.screens.size(), 501u);
  const std::vector<std::uint8_t> pattern = test::PatternPixels();
  for (std::size_t i = 0; i < rec.screens.size(); ++i) ASSERT_EQ(rec.screens[i], pattern) << i;
  EXPECT_EQ(Screen(), pattern);
  // The first step uploads the ramps unshifted; the 501st uses a start of 244.
  const test::PaletteImage ramps = test::Ramps(false);
  EXPECT_EQ(rec.dacs[0], ramps);
  EXPECT_EQ(rec.dacs[1], ramps);
  EXPECT_EQ(rec.dacs[2], test::Shifted(ramps, 1));
  EXPECT_EQ(m.dac(), test::Shifted(ramps, 244));
  EXPECT_EQ(PaletteRotation.rotationStart, 245);
  EXPECT_TRUE(BeyondScreenUntouched());
}

}  // namespace
}  // namespace qex
