#pragma once
// SCX pictures: a 10-byte header, a 768-byte palette and uncompressed pixels, 159 to a row.
// Intro thread only.
#include <cstdint>
#include <string_view>

#include "display/display.h"

namespace qex {

inline constexpr int kScxHeaderBytes = 10;
inline constexpr int kScxPixelsOffset = 778;
inline constexpr int kScxRowPixels = 159;
inline constexpr int kScxBlockBytes = 8'192;
inline constexpr int kScxLeftColumn = 83;  // column 0 of the picture lands on screen column 83

struct ScxPictureState {
  Palette scxPalette{};  // ScxPalette: the palette of the last picture loaded
};
extern ScxPictureState ScxPicture;

// Blanks the whole DAC, then draws the picture's pixels straight into the video window, pixel
// (c, r) at offset (y + r) x 320 + 83 + x + c modulo 65,536, and leaves its palette in
// ScxPalette without loading it. Short files are tolerated: whatever is there is taken.
void LoadScx(std::string_view name, std::uint16_t x, std::uint16_t y);

}  // namespace qex
