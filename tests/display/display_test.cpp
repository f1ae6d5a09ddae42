/*
 * Checks the drawing, palette ramp, palette rotation and fade routines through their effects on a
 * simulated machine's video window, DAC and retrace count. Each test draws or loads colours
 * through the public calls, then reads the window or DAC bytes back. The rotation tests also read
 * the shared PaletteRotation state, which StartPaletteRotation must fill from the DAC before the
 * first step.
 */
#include "display/display.h"

#include <gtest/gtest.h>

#include "platform/video.h"
#include "support/test_machine.h"

namespace qex {
namespace {

// gtest builds a new fixture for each test, so every test starts with its own machine; cases
// looped inside one test share it.
class DisplayTest : public ::testing::Test {
 protected:
  test::TestMachine m;
  void SetEntry(int index, int r, int g, int b) {
    SetPaletteEntry(static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(r),
                    static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b));
  }
  // The DAC is read as flat bytes, three to an entry: entry 64 is bytes 192 to 194.
  std::array<int, 3> Entry(int index) {
    return {m.dac()[index * 3], m.dac()[index * 3 + 1], m.dac()[index * 3 + 2]};
  }
};

struct PixelCase {
  std::int16_t x, y;
  std::uint32_t offset;
};

TEST_F(DisplayTest, PutPixelOffsetsWrapIn16Bits) {
  // The expected offset is y * 320 + x modulo 65'536. For (16, 204) that is 65'280 + 16 = 65'296,
  // for (0, 205) it is 65'600 - 65'536 = 64, and (-1, 0) wraps back to 65'535.
  const PixelCase cases[] = {{0, 0, 0},    {319, 199, 63'999}, {0, 200, 64'000}, {-1, 0, 65'535},
                             {0, 205, 64}, {16, 204, 65'296},  {-320, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.x) + "," + ::testing::PrintToString(c.y));
    // Cleared first because two cases share offset 0: the 77 left by (0, 0) would otherwise let
    // (-320, 1) pass without writing anything.
    m.window()[c.offset % 65'536] = 0;
    PutPixel(c.x, c.y, 77);
    EXPECT_EQ(m.window()[c.offset % 65'536], 77);
  }
}

TEST_F(DisplayTest, FillBoxAndVerticalLineCoverExactlyTheirPixels) {
  FillBox(10, 20, 3, 2, 5);
  int count = 0;
  for (int i = 0; i < 65'536; ++i) count += m.window()[i] == 5;
  // 3 wide by 2 high is 6 pixels, counted over the whole window so that a stray write anywhere
  // shows.
  EXPECT_EQ(count, 6);
  EXPECT_EQ(m.window()[20 * 320 + 10], 5);
  EXPECT_EQ(m.window()[21 * 320 + 12], 5);
  EXPECT_EQ(m.window()[21 * 320 + 13], 0);

  FillBox(0, 0, 0, 5, 9);  // width 0 writes nothing
  for (int i = 0; i < 65'536; ++i) ASSERT_NE(m.window()[i], 9);

  VerticalLine(319, 198, 3, 7);  // runs on past the screen, wrapping in the window
  EXPECT_EQ(m.window()[198 * 320 + 319], 7);
  EXPECT_EQ(m.window()[199 * 320 + 319], 7);
  EXPECT_EQ(m.window()[(200 * 320 + 319) % 65'536], 7);

  FillBox(0, 0, 320, 200, 1);  // the whole screen, nothing beyond it
  EXPECT_EQ(m.window()[63'999], 1);
  EXPECT_EQ(m.window()[64'000], 0);
}

TEST_F(DisplayTest, RampsLoadTheirTellingEntries) {
  LoadYellowCyanRamps();
  EXPECT_EQ(Entry(63), (std::array<int, 3>{63, 63, 0}));
  EXPECT_EQ(Entry(64), (std::array<int, 3>{63, 63, 0}));
  EXPECT_EQ(Entry(127), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(Entry(191), (std::array<int, 3>{0, 63, 63}));
  EXPECT_EQ(Entry(255), (std::array<int, 3>{0, 0, 0}));
  LoadCyanYellowRamps();
  EXPECT_EQ(Entry(63), (std::array<int, 3>{0, 63, 63}));
  EXPECT_EQ(Entry(64), (std::array<int, 3>{0, 63, 63}));
  EXPECT_EQ(Entry(128), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(Entry(191), (std::array<int, 3>{63, 63, 0}));
}

TEST_F(DisplayTest, RotationStepWrapsTheStartIndex) {
  // Red and green together differ for all 256 entries, so an entry that lands in the wrong place
  // cannot match by chance.
  for (int i = 0; i < 256; ++i) SetEntry(i, i % 64, i / 4, 0);
  StartPaletteRotation();
  const Palette saved = PaletteRotation.rotationPalette;
  PaletteRotation.rotationStart = 255;
  StepPaletteRotation();
  // With the start at 255, saved entry 0 goes to DAC entry 255 and saved entry 1 wraps to DAC
  // entry 0.
  EXPECT_EQ(Entry(255), (std::array<int, 3>{saved[0], saved[1], saved[2]}));
  EXPECT_EQ(Entry(0), (std::array<int, 3>{saved[3], saved[4], saved[5]}));
  EXPECT_EQ(PaletteRotation.rotationStart, 0);
}

TEST_F(DisplayTest, RotationShiftsAfter256And501Steps) {
  for (int i = 0; i < 256; ++i) SetEntry(i, i % 64, (i / 64) * 20, (i * 7) % 64);
  StartPaletteRotation();
  const Palette saved = PaletteRotation.rotationPalette;
  struct Case {
    int steps, shift, startAfter;
  };
  // Carried over between the cases: the second adds only 245 steps to the first 256.
  int done = 0;
  // The shift is the start index the last step used, one behind startAfter: 501 % 256 = 245, so
  // step 501 wrote from 244.
  for (const Case c : {Case{256, 255, 0}, Case{501, 244, 245}}) {
    for (; done < c.steps; ++done) StepPaletteRotation();
    SCOPED_TRACE(c.steps);
    EXPECT_EQ(PaletteRotation.rotationStart, c.startAfter);
    for (int k = 0; k < 256; ++k) {
      const int dacEntry = (k + c.shift) % 256;
      ASSERT_EQ(Entry(dacEntry),
                (std::array<int, 3>{saved[k * 3], saved[k * 3 + 1], saved[k * 3 + 2]}))
          << "saved entry " << k;
    }
  }
}

TEST_F(DisplayTest, FadeTakesLargestComponentPlusOneFrames) {
  struct Case {
    int largest, frames;
  };
  for (const Case c : {Case{0, 1}, Case{1, 2}, Case{63, 64}}) {
    SCOPED_TRACE(c.largest);
    for (int i = 0; i < 256; ++i) SetEntry(i, 0, 0, 0);
    SetEntry(17, 0, c.largest, 0);
    // A smaller value in another entry and channel: the frame count must follow the largest
    // component, not a sum.
    SetEntry(18, c.largest / 2, 0, 0);
    const std::uint64_t before = m.pc().RetraceCount();
    FadeToBlack();
    EXPECT_EQ(m.pc().RetraceCount() - before, static_cast<std::uint64_t>(c.frames));
    for (int i = 0; i < 768; ++i) ASSERT_EQ(m.dac()[i], 0);
  }
}

TEST_F(DisplayTest, FadeDimsEveryComponentOneStepPerFrame) {
  for (int i = 0; i < 256; ++i) SetEntry(i, 0, 0, 0);
  SetEntry(1, 3, 2, 1);
  // A retrace shows what the pass before it wrote.
  struct Observer : machine::DisplayObserver {
    std::vector<std::array<int, 3>> seen;
    void OnRetrace(std::uint64_t, machine::Ticks, const machine::Vga& vga) override {
      const auto& e = vga.Palette().Entries();
      seen.push_back({e[3], e[4], e[5]});
    }
  } observer;
  m.pc().AddDisplayObserver(&observer);
  FadeToBlack();
  m.pc().RemoveDisplayObserver(&observer);
  // The starting colour appears twice, before any pass and again after the first, which leaves it
  // unchanged. The final black is written after the fourth retrace, so only the DAC check below
  // sees it.
  const std::vector<std::array<int, 3>> expected = {{3, 2, 1}, {3, 2, 1}, {2, 1, 0}, {1, 0, 0}};
  EXPECT_EQ(observer.seen, expected);
  EXPECT_EQ(Entry(1), (std::array<int, 3>{0, 0, 0}));
}

}  // namespace
}  // namespace qex
