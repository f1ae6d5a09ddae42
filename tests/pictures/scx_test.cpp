#include "pictures/scx.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/vga.h"
#include "platform/video.h"
#include "support/credits_files.h"
#include "support/test_machine.h"

namespace qex {
namespace {

using test::ScxFile;
using test::ScxFilePalette;
using test::ScxFilePixel;

// The video window after drawing `pixels` picture bytes at (x, y) onto a zero window.
std::vector<std::uint8_t> ExpectedWindow(std::uint32_t pixels, std::uint16_t x, std::uint16_t y) {
  std::vector<std::uint8_t> window(65'536, 0);
  for (std::uint32_t i = 0; i < pixels; ++i) {
    const std::uint32_t c = i % 159, r = i / 159;
    window[((y + r) * 320 + 83 + x + c) % 65'536] = ScxFilePixel(i);
  }
  return window;
}

bool DacIsBlack(test::TestMachine& m) {
  for (std::uint8_t component : m.dac())
    if (component != 0) return false;
  return true;
}

class ScxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScxPicture = {};
    SetVideoMode(kGraphicsMode);  // a visible default palette, which the loader must blank
  }
  test::TestMachine m;
  std::vector<std::uint8_t> Window() { return {m.window(), m.window() + 65'536}; }
};

struct BlockCase {
  std::uint32_t pixels;
  std::uint16_t x, y;
};

TEST_F(ScxTest, BlocksRunOnRowByRowAndLandAtTheirPlace) {
  // 45 full rows in one block; exactly one block; one block and a single pixel; a placement that
  // wraps round the end of the video window.
  const BlockCase cases[] = {{7'155, 0, 0}, {8'192, 0, 0}, {8'193, 0, 0}, {400, 10, 204}};
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.pixels);
    std::fill(m.window(), m.window() + 65'536, 0);
    SetVideoMode(kGraphicsMode);
    m.data().Write("credits.scx", ScxFile(c.pixels));
    LoadScx("credits.scx", c.x, c.y);
    EXPECT_EQ(Window(), ExpectedWindow(c.pixels, c.x, c.y));
    EXPECT_TRUE(DacIsBlack(m));
    EXPECT_EQ(ScxPicture.scxPalette, ScxFilePalette());
    EXPECT_EQ(m.pc().files.OpenCount(), 0u);
  }
}

TEST_F(ScxTest, BlockEdgesInScreenTerms) {
  m.data().Write("credits.scx", ScxFile(7'155));
  LoadScx("credits.scx", 0, 0);
  EXPECT_EQ(m.window()[0 * 320 + 83], ScxFilePixel(0));
  EXPECT_EQ(m.window()[44 * 320 + 241], ScxFilePixel(7'154));  // rows 0 to 44, columns 83 to 241
  EXPECT_EQ(m.window()[45 * 320 + 83], 0);
  EXPECT_EQ(m.window()[0 * 320 + 82], 0);
  EXPECT_EQ(m.window()[0 * 320 + 242], 0);

  // The second block's single pixel: column 8,192 mod 159 = 83 of row 51, screen column 166.
  m.data().Write("credits.scx", ScxFile(8'193));
  LoadScx("credits.scx", 0, 0);
  EXPECT_EQ(m.window()[51 * 320 + 166], ScxFilePixel(8'192));
  EXPECT_EQ(m.window()[51 * 320 + 167], 0);  // the last row stays incomplete on the right
}

TEST_F(ScxTest, ShortOrMissingFilesAreTolerated) {
  // A file that ends inside the palette takes what is there and draws nothing.
  Palette before{};
  before.fill(33);
  ScxPicture.scxPalette = before;
  std::vector<std::uint8_t> file = ScxFile(0);
  file.resize(500);
  m.data().Write("credits.scx", file);
  LoadScx("credits.scx", 0, 0);
  Palette expected = before;
  std::copy(file.begin() + 10, file.end(), expected.begin());
  EXPECT_EQ(ScxPicture.scxPalette, expected);
  EXPECT_EQ(Window(), ExpectedWindow(0, 0, 0));
  EXPECT_TRUE(DacIsBlack(m));

  // A picture that cannot be opened: the loader returns, nothing is drawn, the DAC is black, and
  // the palette kept for the scene is the one the DAC held (the mode's default palette).
  std::filesystem::remove(m.data().Path() / "credits.scx");
  SetVideoMode(kGraphicsMode);
  LoadScx("credits.scx", 0, 0);
  EXPECT_EQ(Window(), ExpectedWindow(0, 0, 0));
  EXPECT_TRUE(DacIsBlack(m));
  EXPECT_EQ(ScxPicture.scxPalette, machine::DefaultVgaPalette());
}

}  // namespace
}  // namespace qex
