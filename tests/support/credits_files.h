#pragma once
// Small hand-made data files of the credits scene: SCX pictures and alfa.bet fonts.
#include <cstdint>
#include <vector>

#include "display/display.h"

namespace qex::test {

// The palette of ScxFile: entry i = (i, 2i + 7, 63 - i), each modulo 64.
Palette ScxFilePalette();
// The value of pixel byte i of ScxFile: 1 + i mod 251, never 0.
std::uint8_t ScxFilePixel(std::uint32_t i);
// An SCX file: a 10-byte header, ScxFilePalette and `pixelBytes` pixel bytes.
std::vector<std::uint8_t> ScxFile(std::uint32_t pixelBytes);

// An alfa.bet of 2,430 bytes, every pixel empty (byte 1).
std::vector<std::uint8_t> EmptyFontFile();
// Sets the font byte of glyph g (1 to 27), row r (1 to 9), column c (1 to 10).
void SetFontByte(std::vector<std::uint8_t>& font, int g, int r, int c, std::uint8_t b);

}  // namespace qex::test
