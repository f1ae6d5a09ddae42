#include "scenes/credits_wobble.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "support/test_machine.h"

namespace qex {
namespace {

class WobbleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Wobble = {};
    // A picture whose every byte differs from its horizontal neighbours, so a band line can be
    // found at exactly one offset.
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) m.window()[y * 320 + x] = Picture(x, y);
  }
  static std::uint8_t Picture(int x, int y) { return static_cast<std::uint8_t>(x * 7 + y * 13); }

  // The offset w at which band line l stands on screen row 99 + l, if it is there.
  std::optional<int> LineOffset(int l) {
    for (int w = -20; w <= 20; ++w)
      if (std::memcmp(m.window() + (99 + l) * 320 + 82 + w, Wobble.wobbleBand[l - 1].data(), 166) ==
          0)
        return w;
    return std::nullopt;
  }

  test::TestMachine m;
};

TEST_F(WobbleTest, TableIsARoundedSineOfAmplitude20) {
  InitWobble();
  const auto& t = Wobble.wobbleTable;
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 0);
  EXPECT_EQ(t[3], 1);
  EXPECT_EQ(t[47], 18);
  EXPECT_EQ(t[54], 19);
  EXPECT_EQ(t[254], 0);
  EXPECT_EQ(t[255], 0);
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t[i] == 20, i >= 55 && i <= 72);
    EXPECT_EQ(t[i] == -20, i >= 183 && i <= 200);
    EXPECT_LE(std::abs(t[i] - t[(i + 1) % 256]), 1);  // entry 255 and entry 0 included
    if (i >= 1 && i <= 254) {
      EXPECT_EQ(t[i], -t[255 - i]);
    }
  }
}

TEST_F(WobbleTest, BandIsCapturedFromTheTopRowsColumns80To245) {
  InitWobble();
  EXPECT_EQ(Wobble.wobblePhase, 1);
  for (int l = 1; l <= 45; ++l)
    for (int j = 1; j <= 166; ++j)
      ASSERT_EQ(Wobble.wobbleBand[l - 1][j - 1], Picture(79 + j, l - 1)) << l << "," << j;
}

TEST_F(WobbleTest, WaveTravelsUpTheBandInRows100To144) {
  InitWobble();
  std::vector<std::uint8_t> before(m.window(), m.window() + 65'536);

  DrawWobble();
  EXPECT_EQ(Wobble.wobblePhase, 2);
  EXPECT_EQ(LineOffset(1), 1);    // entry 3
  EXPECT_EQ(LineOffset(45), 18);  // entry 47

  std::array<int, 46> previous{};
  for (int l = 1; l <= 45; ++l) previous[l] = *LineOffset(l);
  std::array<int, 46> first = previous;
  for (int frame = 2; frame <= 257; ++frame) {
    SCOPED_TRACE(frame);
    DrawWobble();
    for (int l = 1; l <= 45; ++l) {
      const std::optional<int> w = LineOffset(l);
      ASSERT_TRUE(w.has_value()) << l;
      if (l < 45) {
        ASSERT_EQ(*w, previous[l + 1]) << l;  // line l shows what line l + 1 showed
      }
      previous[l] = *w;
    }
  }
  EXPECT_EQ(previous, first);  // the wave repeats every 256 frames

  // Only rows 100 to 144, columns 62 to 267 were ever written, and both extremes were reached.
  for (int offset = 0; offset < 65'536; ++offset) {
    const int y = offset / 320, x = offset % 320;
    if (y < 100 || y > 144 || x < 62 || x > 267) {
      ASSERT_EQ(m.window()[offset], before[offset]);
    }
  }
  bool left = false, right = false;
  for (int y = 100; y <= 144; ++y) {
    left = left || m.window()[y * 320 + 62] != before[y * 320 + 62];
    right = right || m.window()[y * 320 + 267] != before[y * 320 + 267];
  }
  EXPECT_TRUE(left && right);
}

}  // namespace
}  // namespace qex
