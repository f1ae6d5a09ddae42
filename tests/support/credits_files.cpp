/*
 * Builds small SCX and font files in memory from formulas, so a test can work out any byte it
 * expects.
 */
#include "support/credits_files.h"

namespace qex::test {

Palette ScxFilePalette() {
  Palette palette{};
  for (int i = 0; i < 256; ++i) {
    palette[i * 3] = static_cast<std::uint8_t>(i & 63);
    palette[i * 3 + 1] = static_cast<std::uint8_t>((2 * i + 7) & 63);
    // The mask also folds negative values: entry 64 gives -1 & 63 = 63.
    palette[i * 3 + 2] = static_cast<std::uint8_t>((63 - i) & 63);
  }
  return palette;
}

std::uint8_t ScxFilePixel(std::uint32_t i) {
  return static_cast<std::uint8_t>(1 + i % 251);
}

std::vector<std::uint8_t> ScxFile(std::uint32_t pixelBytes) {
  // 10 header bytes and 256 * 3 palette bytes put the first pixel at 778.
  std::vector<std::uint8_t> file(778 + std::size_t{pixelBytes});
  const char header[] = "SCX HEADER";  // ten bytes, not examined by the loader
  for (int i = 0; i < 10; ++i) file[i] = static_cast<std::uint8_t>(header[i]);
  const Palette palette = ScxFilePalette();
  for (int i = 0; i < 768; ++i) file[10 + i] = palette[i];
  for (std::uint32_t i = 0; i < pixelBytes; ++i) file[778 + i] = ScxFilePixel(i);
  return file;
}

std::vector<std::uint8_t> EmptyFontFile() {
  return std::vector<std::uint8_t>(2'430, 1);
}

void SetFontByte(std::vector<std::uint8_t>& font, int g, int r, int c, std::uint8_t b) {
  // The indices are not checked here; the last, 27, 9, 10, gives 2,340 + 80 + 9 = 2,429.
  font[static_cast<std::size_t>((g - 1) * 90 + (r - 1) * 10 + (c - 1))] = b;
}

}  // namespace qex::test
