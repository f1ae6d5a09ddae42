#include "scenes/credits_scene.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "driver/intro.h"
#include "host/files/crc32.h"
#include "machine/time.h"
#include "pictures/scx.h"
#include "platform/random_numbers.h"
#include "scenes/credits_scroller.h"
#include "scenes/credits_wobble.h"
#include "support/credits_files.h"
#include "support/test_machine.h"

namespace qex {
namespace {

using test::EmptyFontFile;
using test::ScxFile;
using test::ScxFilePalette;
using test::ScxFilePixel;
using test::SetFontByte;

void ResetCreditsState() {
  ScxPicture = {};
  Wobble = {};
  Scroller = {};
  Drift = {};
}

DriftPixel Pixel(int x, int y, int dx, int dy) {
  return {static_cast<std::int16_t>(x),  static_cast<std::int16_t>(y),  0,
          static_cast<std::int16_t>(dx), static_cast<std::int16_t>(dy), kDriftPixelColour};
}

TEST(DriftPixelTest, EdgesWrapToColumnZeroAndRowZero) {
  test::TestMachine m;
  struct Case {
    DriftPixel start;
    std::array<std::pair<int, int>, 3> after;  // (x, y) after moves 1, 2 and 3
  };
  const Case cases[] = {
      {Pixel(0, 10, 0, 1), {{{319, 11}, {0, 12}, {319, 13}}}},  // straight down, flipping columns
      {Pixel(5, 198, 0, 4), {{{5, 0}, {5, 4}, {5, 8}}}},        // row 198 + 4 re-enters at 0
      {Pixel(315, 0, 4, 1), {{{0, 1}, {4, 2}, {8, 3}}}},        // landing on 319 means column 0
      {Pixel(318, 199, 7, 1), {{{0, 0}, {7, 1}, {14, 2}}}},     // overshoot is dropped
      {Pixel(312, 195, 7, 4), {{{0, 199}, {7, 0}, {14, 4}}}},
      {Pixel(1, 0, 0, 1), {{{1, 1}, {1, 2}, {1, 3}}}},
  };
  Drift = {};
  for (std::size_t i = 0; i < Drift.driftPixels.size(); ++i)
    Drift.driftPixels[i] = cases[i % std::size(cases)].start;
  for (int move = 0; move < 3; ++move) {
    std::vector<std::uint16_t> noted;
    for (const DriftPixel& p : Drift.driftPixels)
      noted.push_back(static_cast<std::uint16_t>(p.y * 320 + p.x));
    MoveDriftPixels();
    for (std::size_t i = 0; i < Drift.driftPixels.size(); ++i) {
      const DriftPixel& p = Drift.driftPixels[i];
      const auto [x, y] = cases[i % std::size(cases)].after[move];
      ASSERT_EQ(p.x, x) << i << " move " << move + 1;
      ASSERT_EQ(p.y, y) << i << " move " << move + 1;
      ASSERT_EQ(p.lastOffset, noted[i]);
    }
  }
}

TEST(DriftPixelTest, EachPixelErasesItsNotedOffsetThenDraws) {
  test::TestMachine m;
  std::fill(m.window(), m.window() + 64'000, 7);
  Drift = {};
  Drift.driftPixels.fill(Pixel(50, 50, 0, 1));
  Drift.driftPixels[0] = Pixel(10, 10, 1, 1);
  Drift.driftPixels[1] = Pixel(11, 11, 1, 1);  // notes where pixel 1 is about to be drawn
  MoveDriftPixels();
  DrawDriftPixels();
  EXPECT_EQ(m.window()[10 * 320 + 10], 0);
  EXPECT_EQ(m.window()[11 * 320 + 11], 0);  // pixel 2's erase removed pixel 1 for this frame
  EXPECT_EQ(m.window()[12 * 320 + 12], 15);
  EXPECT_EQ(m.window()[50 * 320 + 50], 0);
  EXPECT_EQ(m.window()[51 * 320 + 50], 15);
  EXPECT_EQ(std::count(m.window(), m.window() + 64'000, 7), 64'000 - 5);
}

TEST(DriftPixelTest, StartFromTheRunsGeneratorWithoutReseeding) {
  test::TestMachine m;
  RandomGenerator.seed = 0x1234'5678;
  std::vector<int> draws;
  for (int i = 0; i < 60; ++i)
    for (int n : {319, 199, 8, 4}) draws.push_back(Random(static_cast<std::uint16_t>(n)));
  const std::uint32_t seedAfter = RandomGenerator.seed;

  RandomGenerator.seed = 0x1234'5678;
  InitDriftPixels();
  EXPECT_EQ(RandomGenerator.seed, seedAfter);  // 240 draws, in pixel order x, y, dx, dy
  for (int i = 0; i < 60; ++i) {
    const DriftPixel& p = Drift.driftPixels[i];
    EXPECT_EQ(p.x, draws[i * 4]);
    EXPECT_EQ(p.y, draws[i * 4 + 1]);
    EXPECT_EQ(p.dx, draws[i * 4 + 2]);
    EXPECT_EQ(p.dy, draws[i * 4 + 3] + 1);
    EXPECT_EQ(p.colour, 15);
  }
}

class CreditsSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCreditsState();
    m.data().Write("credits.scx", ScxFile(159 * 200));
    std::vector<std::uint8_t> font = EmptyFontFile();
    for (int r = 1; r <= 9; ++r) SetFontByte(font, 27, r, 1, 40);  // the space: one bar
    m.data().Write("alfa.bet", font);
    m.data().Write("intro.txt", {'A'});
  }
  // Screen pixel (x, y) of the credits picture as loaded: columns 83 to 241.
  static std::uint8_t PicturePixel(int x, int y) {
    return x >= 83 && x <= 241 ? ScxFilePixel(static_cast<std::uint32_t>(y * 159 + x - 83)) : 0;
  }
  test::TestMachine m;
};

TEST_F(CreditsSceneTest, AKeyAlreadyWaitingEndsTheSceneAfterItsFirstFrame) {
  m.pc().ScheduleKeyPress(0);
  RunCreditsScene();
  EXPECT_EQ(m.pc().RetraceCount(), 1u);
  EXPECT_EQ(m.pc().keyboard.KeysWaiting(), 1u);  // the key is never consumed

  // The picture's palette is loaded; the picture itself is never shown whole.
  const Palette palette = ScxFilePalette();
  EXPECT_TRUE(std::equal(palette.begin(), palette.end(), m.dac().begin()));
  std::vector<std::uint8_t> expected(64'000, 0);
  for (int l = 1; l <= 45; ++l)  // band line 1 at offset 1, ..., line 45 at offset 18
    for (int j = 1; j <= 166; ++j)
      expected[(99 + l) * 320 + 82 + Wobble.wobbleTable[(2 + l) % 256] + j - 1] =
          PicturePixel(79 + j, l - 1);
  for (int r = 0; r < 9; ++r) {
    for (int c = 0; c < 319; ++c) expected[48'000 + r * 320 + c] = PicturePixel(c + 1, 150 + r);
    expected[48'000 + r * 320 + 319] = 49;  // column 1 of the space glyph
  }
  for (const DriftPixel& p : Drift.driftPixels) {
    expected[p.lastOffset] = 0;
    expected[p.y * 320 + p.x] = 15;
  }
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), m.window()));
}

TEST_F(CreditsSceneTest, EndsAtTheFirstKeyTestAtOrAfterTheKey) {
  // The key test of frame f comes at retrace f.
  const machine::Ticks retrace = machine::kTicksPerRetrace;
  const std::pair<machine::Ticks, std::uint64_t> cases[] = {
      {1, 1}, {10 * retrace, 10}, {10 * retrace + 1, 11}};
  for (const auto& [keyAt, frames] : cases) {
    SCOPED_TRACE(keyAt);
    test::TestMachine fresh;
    fresh.data().Write("intro.txt", {'A'});
    fresh.pc().ScheduleKeyPress(keyAt);
    RunCreditsScene();
    EXPECT_EQ(fresh.pc().RetraceCount(), frames);
    EXPECT_EQ(fresh.pc().keyboard.KeysWaiting(), 1u);
  }
}

// The whole intro, run as a user runs it, with only the credits scene's files in its directory.
class CreditsRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data.Write("credits.scx", ScxFile(159 * 200));
    data.Write("alfa.bet", EmptyFontFile());
    data.Write("intro.txt", {'Q', 'E', 'X'});
  }
  struct Run {
    test::ProcessResult result;
    std::vector<std::string> dacs;  // the DAC's CRC at each retrace, from retrace 1
  };
  Run Intro(const std::string& keyAtMs) {
    const auto log = out.Path() / "frames.log";
    Run run;
    run.result = test::RunProcess({QEX_INTRO_BINARY, "--headless", "--no-card", "--data",
                                   data.Path().string(), "--seed", "0", "--key-at", keyAtMs,
                                   "--frame-log", log.string()});
    for (const std::string& line : test::ReadLines(log)) {
      std::istringstream in(line);
      std::uint64_t k;
      std::string pixels, dac;
      in >> k >> pixels >> dac;
      EXPECT_EQ(k, run.dacs.size() + 1);
      run.dacs.push_back(dac);
    }
    return run;
  }
  static std::string ClosingNote() {
    std::string text;
    for (std::string_view line : kClosingNote) text += std::string(line) + "\n";
    return text;
  }
  // The first retrace (from 1) at which the credits palette is in the DAC.
  static std::size_t FirstCreditsFrame(const Run& run) {
    const Palette palette = ScxFilePalette();
    const std::string credits = host::Crc32Hex(host::Crc32(palette.data(), palette.size()));
    return static_cast<std::size_t>(std::find(run.dacs.begin(), run.dacs.end(), credits) -
                                    run.dacs.begin()) +
           1;
  }
  test::TemporaryDirectory data, out;
};

TEST_F(CreditsRunTest, KeyEndsTheCreditsAtTheFirstFrameWhoseTestComesAtOrAfterIt) {
  // 45,000 ms is retrace 3,150 exactly; 45,001 ms comes just after it.
  const std::pair<const char*, std::size_t> cases[] = {{"45000", 3'150}, {"45001", 3'151}};
  for (const auto& [keyAt, lastFrame] : cases) {
    SCOPED_TRACE(keyAt);
    const Run run = Intro(keyAt);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_TRUE(run.result.out.ends_with(ClosingNote()));
    // No retrace follows the scene's last key test: the closing note comes straight after it.
    EXPECT_EQ(run.dacs.size(), lastFrame);
    EXPECT_LT(FirstCreditsFrame(run), lastFrame) << "the credits scene started too late";
  }
}

TEST_F(CreditsRunTest, AKeyBeforeTheCreditsEndsThemAfterTheirFirstFrame) {
  const Run run = Intro("0");
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
  EXPECT_TRUE(run.result.out.ends_with(ClosingNote()));
  ASSERT_GE(run.dacs.size(), 2u);
  EXPECT_EQ(FirstCreditsFrame(run), run.dacs.size());
}

}  // namespace
}  // namespace qex
