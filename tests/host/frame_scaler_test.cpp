// The recording's picture: 4:3 in any frame, sharp pixels, exact colours.
#include "host/recording/frame_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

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

TEST(FrameScalerTest, OnlyTheRowWhereAnEdgeFallsIsBlended) {
  // 1280 x 960: columns four times as wide, exactly; rows 4.8 times as tall, so each source row
  // edge that falls inside an output row makes that one row a mix of the rows on either side.
  const auto pixels = CardPixels();
  const auto palette = CardPalette();
  const auto out = Scale(1280, 960, pixels, palette);
  int blended = 0;
  for (int y = 0; y < 960; ++y) {
    const int top = y * 200 / 960;                 // source row at the output row's top edge
    const int bottom = ((y + 1) * 200 - 1) / 960;  // ... and at its bottom edge
    ASSERT_LE(bottom - top, 1);
    if (top != bottom) ++blended;
    for (int x = 0; x < 1280; ++x) {
      const std::uint32_t got = out[std::size_t(y) * 1280 + x];
      const std::uint32_t a = Rgb(palette, pixels[top * 320 + x / 4]);
      const std::uint32_t b = Rgb(palette, pixels[bottom * 320 + x / 4]);
      if (top == bottom) {
        ASSERT_EQ(got, a) << x << "," << y;
        continue;
      }
      for (int shift : {0, 8, 16}) {
        const auto c = (got >> shift) & 0xFF, ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        ASSERT_GE(c, std::min(ca, cb)) << x << "," << y;
        ASSERT_LE(c, std::max(ca, cb)) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(blended, 160);  // 199 inner edges, 39 of which fall exactly between two rows
}

}  // namespace
}  // namespace qex::host
