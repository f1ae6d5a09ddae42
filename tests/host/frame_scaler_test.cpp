// The recording's picture: 4:3 in any frame, sharp pixels, exact colours.
#include "host/recording/frame_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace qex::host {
namespace {

// A test card: every pixel differs from its right and lower neighbours.
std::vector<std::uint8_t> CardPixels() {
  std::vector<std::uint8_t> pixels(machine::kFrameBufferBytes);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) pixels[y * 320 + x] = static_cast<std::uint8_t>(x * 7 + y * 13);
  return pixels;
}

std::array<std::uint8_t, 768> CardPalette() {
  std::array<std::uint8_t, 768> palette{};
  for (int i = 0; i < 256; ++i) {
    palette[i * 3] = static_cast<std::uint8_t>(i);
    palette[i * 3 + 1] = static_cast<std::uint8_t>(255 - i);
    palette[i * 3 + 2] = static_cast<std::uint8_t>(i * 37);
  }
  return palette;
}

std::uint32_t Rgb(const std::array<std::uint8_t, 768>& palette, std::uint8_t index) {
  return std::uint32_t{palette[index * 3]} << 16 | std::uint32_t{palette[index * 3 + 1]} << 8 |
         palette[index * 3 + 2];
}

std::vector<std::uint32_t> Scale(int w, int h, const std::vector<std::uint8_t>& pixels,
                                 const std::array<std::uint8_t, 768>& palette) {
  FrameScaler scaler(w, h);
  std::vector<std::uint32_t> out(std::size_t(w) * h, 0xDEADBEEF);
  scaler.ScaleRgb(pixels.data(), palette.data(), out.data(), w);
  return out;
}

TEST(FrameScalerTest, PictureIsTheLargestCentredFourByThreeRectangle) {
  struct Case {
    int w, h;
    PictureRect rect;
  };
  const Case cases[] = {
      {1280, 960, {0, 0, 1280, 960}},  {1920, 1080, {240, 0, 1440, 1080}},
      {800, 1200, {0, 300, 800, 600}}, {160, 120, {0, 0, 160, 120}},
      {16, 16, {0, 2, 16, 12}},        {7680, 4320, {960, 0, 5760, 4320}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const PictureRect r = FourByThreeRect(c.w, c.h);
    EXPECT_EQ(r.x, c.rect.x);
    EXPECT_EQ(r.y, c.rect.y);
    EXPECT_EQ(r.width, c.rect.width);
    EXPECT_EQ(r.height, c.rect.height);
  }
}

TEST(FrameScalerTest, FlatColourStaysExactAndBarsAreBlack) {
  const std::vector<std::uint8_t> pixels(machine::kFrameBufferBytes, 200);
  const auto palette = CardPalette();
  for (const auto& [w, h] :
       {std::pair{1280, 960}, {1920, 1080}, {800, 1200}, {160, 120}, {322, 242}, {16, 16}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const auto out = Scale(w, h, pixels, palette);
    const PictureRect r = FourByThreeRect(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
        ASSERT_EQ(out[std::size_t(y) * w + x], inside ? Rgb(palette, 200) : 0u) << x << "," << y;
      }
  }
}

TEST(FrameScalerTest, WholeMultiplesAreNearestNeighbour) {
  const auto pixels = CardPixels();
  const auto palette = CardPalette();
  const auto out = Scale(1600, 1200, pixels, palette);
  for (int y = 0; y < 1200; ++y)
    for (int x = 0; x < 1600; ++x)
      ASSERT_EQ(out[std::size_t(y) * 1600 + x], Rgb(palette, pixels[(y / 6) * 320 + x / 5]))
          << x << "," << y;
}

// The runs of equal output pixels along one axis of an enlarged picture: each must be a whole
// source pixel, floor or ceil(target / source) long, starting within half an output pixel of
// where that source pixel's edge falls exactly.
void ExpectWholeBlocks(const std::vector<std::uint32_t>& out, int w, const PictureRect& r,
                       const std::vector<std::uint8_t>& pixels,
                       const std::array<std::uint8_t, 768>& palette, bool rows) {
  const int source = rows ? 200 : 320, target = rows ? r.height : r.width;
  int start = 0;
  for (int j = 0; j < source; ++j) {
    SCOPED_TRACE((rows ? "source row " : "source column ") + std::to_string(j));
    const double ideal = double(j) * target / source;
    ASSERT_LE(std::abs(start - ideal), 0.5);
    int length = 0;
    for (int i = start; i < target; ++i) {
      // Along the diagonal of source pixels (j, j * 320 / 200 ...) the card differs from every
      // neighbour, so the run of output pixels showing source pixel j is where it shows it.
      const int other = rows ? std::min(j * 8 / 5, 319) : j * 5 / 8;
      const int sx = rows ? other : j, sy = rows ? j : other;
      const int ox = rows ? r.x + int((other + 0.5) * r.width / 320) : r.x + i;
      const int oy = rows ? r.y + i : r.y + int((other + 0.5) * r.height / 200);
      if (out[std::size_t(oy) * w + ox] != Rgb(palette, pixels[sy * 320 + sx])) break;
      ++length;
    }
    ASSERT_GE(length, target / source);
    ASSERT_LE(length, (target + source - 1) / source);
    start += length;
  }
  EXPECT_EQ(start, target);
}

TEST(FrameScalerTest, AnEnlargedPictureIsWholeBlocksOfSourcePixels) {
  // 1280 x 960: four columns per source pixel exactly, 4.8 rows on average as runs of 5 and 4;
  // and sizes with uneven runs across, down or both.
  const auto pixels = CardPixels();
  const auto palette = CardPalette();
  for (const auto& [w, h] :
       {std::pair{1280, 960}, {640, 480}, {1000, 750}, {1920, 1080}, {322, 242}, {320, 240}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const auto out = Scale(w, h, pixels, palette);
    const PictureRect r = FourByThreeRect(w, h);
    ExpectWholeBlocks(out, w, r, pixels, palette, true);
    ExpectWholeBlocks(out, w, r, pixels, palette, false);
    // Every pixel of the picture is exactly a colour of the frame buffer's, no blend.
    std::set<std::uint32_t> colours;
    for (int i = 0; i < 256; ++i) colours.insert(Rgb(palette, static_cast<std::uint8_t>(i)));
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x)
        ASSERT_EQ(colours.count(out[std::size_t(y) * w + x]), 1u) << x << "," << y;
  }
}

TEST(FrameScalerTest, At1280x960TheRowsRepeatFiveFiveFourFiveFive) {
  const auto pixels = CardPixels();
  const auto palette = CardPalette();
  const auto out = Scale(1280, 960, pixels, palette);
  int y = 0;
  for (int row = 0; row < 200; ++row) {
    const int expected = row % 5 == 2 ? 4 : 5;
    for (int i = 0; i < expected; ++i, ++y)
      for (int x = 0; x < 1280; ++x)
        ASSERT_EQ(out[std::size_t(y) * 1280 + x], Rgb(palette, pixels[row * 320 + x / 4]))
            << x << "," << y;
  }
  EXPECT_EQ(y, 960);
}

TEST(FrameScalerTest, TheFrameBufferItselfIsCopiedAsItIs) {
  // The native form: the whole 320 x 200 frame, no 4:3 rectangle.
  const auto pixels = CardPixels();
  const auto palette = CardPalette();
  FrameScaler scaler(320, 200, {0, 0, 320, 200});
  std::vector<std::uint32_t> out(64'000);
  scaler.ScaleRgb(pixels.data(), palette.data(), out.data(), 320);
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], Rgb(palette, pixels[i])) << i;
}

TEST(FrameScalerTest, AReducedPictureMixesTheSourcePixelsItCovers) {
  // 160 x 120 from 320 x 200: each output pixel covers two columns and 5/3 rows. A picture of
  // two colours in vertical stripes one pixel wide becomes their even mix; a flat area stays.
  std::vector<std::uint8_t> pixels(machine::kFrameBufferBytes);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      pixels[y * 320 + x] = x < 160 ? static_cast<std::uint8_t>(x & 1) : 2;
  std::array<std::uint8_t, 768> palette{};
  palette[3 * 1] = palette[3 * 1 + 1] = palette[3 * 1 + 2] = 200;  // 0 black, 1 grey
  palette[3 * 2 + 1] = 90;                                         // 2 green
  const auto out = Scale(160, 120, pixels, palette);
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 80; ++x)
      ASSERT_EQ(out[std::size_t(y) * 160 + x], 0x646464u) << x << "," << y;
    for (int x = 80; x < 160; ++x)
      ASSERT_EQ(out[std::size_t(y) * 160 + x], 0x005A00u) << x << "," << y;
  }
}

}  // namespace
}  // namespace qex::host
