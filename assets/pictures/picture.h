#pragma once
// A picture as the intro's files hold it, and the shapes the files give the default pictures.
// Any thread.
#include <array>
#include <cstdint>
#include <vector>

#include "pictures/scx.h"
#include "scenes/credits_scroller.h"

namespace qex::assets {

// Palette indices row by row, and a palette of six-bit components (the DAC's layout: red, green,
// blue per entry).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  std::array<std::uint8_t, 768> palette{};
};

inline constexpr int kQimWidth = 320;
inline constexpr int kQimHeight = 200;
// The SCX rows and the scroller's glyphs are the intro's own (pictures/scx.h,
// scenes/credits_scroller.h), named here as a picture's width and height.
inline constexpr int kScxWidth = kScxRowPixels;
inline constexpr int kFontGlyphs = kGlyphCount;
inline constexpr int kGlyphWidth = kGlyphColumns;
inline constexpr int kGlyphHeight = kGlyphRows;
// A font sheet: the 27 glyphs side by side (A to Z, then the space), 270 x 9 pixels.
inline constexpr int kFontSheetWidth = kFontGlyphs * kGlyphWidth;

}  // namespace qex::assets
