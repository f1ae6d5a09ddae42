#pragma once
// Indexed PNG files: written with 8 bits a pixel, read with 1, 2, 4 or 8.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/vga.h"

namespace qex::host {

struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;                  // row-major palette indices
  std::vector<std::array<std::uint8_t, 3>> palette;  // 8-bit red, green, blue; up to 256 entries
};

// An image a PNG file can hold: a size, a pixel for each place, 1 to 256 colours.
bool IsWritable(const IndexedImage& image);

// Writes the image; the file appears whole or not at all. False with a reason on failure.
bool WriteIndexedPng(const std::filesystem::path& path, const IndexedImage& image,
                     std::string* error);
// Writes a true-colour image (8-bit red, green, blue), `pixels` holding `height` rows of `width`
// pixels 0x00RRGGBB; the file appears whole or not at all. False with a reason on failure.
bool WriteRgbPng(const std::filesystem::path& path, int width, int height,
                 const std::vector<std::uint32_t>& pixels, std::string* error);
// Reads an indexed PNG of 1, 2, 4 or 8 bits a pixel (GIMP and optipng write the fewest bits
// the colours need), one byte a pixel in the image; anything else is refused with a reason.
// Only pictures the intro's formats hold are read: at most kMaxPngWidth x kMaxPngHeight pixels
// and kMaxPngFileBytes, with libpng's limits set to match (see png_file.cpp), so that no file,
// however made, costs more than a few megabytes to refuse.
bool ReadIndexedPng(const std::filesystem::path& path, IndexedImage* image, std::string* error);
// The same for a PNG file's bytes, `name` naming it in the reasons.
bool ReadIndexedPngBytes(const std::vector<std::uint8_t>& bytes, const std::string& name,
                         IndexedImage* image, std::string* error);
// The widest picture is a QIM's 320 pixels; the tallest an SCX's 16,384 rows.
inline constexpr std::uint32_t kMaxPngWidth = 320;
inline constexpr std::uint32_t kMaxPngHeight = 16'384;
// Room for the largest of those stored without compression (5.2 MB) and its other chunks.
inline constexpr std::size_t kMaxPngFileBytes = 16u << 20;

// A six-bit DAC component widened to eight bits: (v << 2) | (v >> 4).
constexpr std::uint8_t WidenSixBits(std::uint8_t v) {
  return static_cast<std::uint8_t>(((v & 0x3F) << 2) | ((v & 0x3F) >> 4));
}

// The DAC's 256 colours widened, each as 0xFFRRGGBB: the window's texture colours and the ZMBV
// recording's palette.
inline std::array<std::uint32_t, 256> OpaqueColours(const machine::PaletteBytes& dac) {
  std::array<std::uint32_t, 256> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i)
    colours[i] = 0xFF00'0000u | std::uint32_t{WidenSixBits(dac[i * 3])} << 16 |
                 std::uint32_t{WidenSixBits(dac[i * 3 + 1])} << 8 | WidenSixBits(dac[i * 3 + 2]);
  return colours;
}

// A frame (320 x 200 palette indices) and the DAC's six-bit components as an indexed image, the
// DAC widened: the picture of the frame dumps and the window's screenshots.
IndexedImage FrameImage(const std::uint8_t* pixels, const machine::PaletteBytes& dac);

}  // namespace qex::host
