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

// Writes the image; the file appears whole or not at all. False with a reason on failure.
bool WriteIndexedPng(const std::filesystem::path& path, const IndexedImage& image,
                     std::string* error);
// Writes a true-colour image (8-bit red, green, blue), `pixels` holding `height` rows of `width`
// pixels 0x00RRGGBB; the file appears whole or not at all. False with a reason on failure.
bool WriteRgbPng(const std::filesystem::path& path, int width, int height,
                 const std::vector<std::uint32_t>& pixels, std::string* error);
// Reads an indexed PNG of 1, 2, 4 or 8 bits a pixel (GIMP and optipng write the fewest bits
// the colours need), one byte a pixel in the image; anything else is refused with a reason.
bool ReadIndexedPng(const std::filesystem::path& path, IndexedImage* image, std::string* error);

// A six-bit DAC component widened to eight bits: (v << 2) | (v >> 4).
constexpr std::uint8_t WidenSixBits(std::uint8_t v) {
  return static_cast<std::uint8_t>(((v & 0x3F) << 2) | ((v & 0x3F) >> 4));
}

// A frame (320 x 200 palette indices) and the DAC's six-bit components as an indexed image, the
// DAC widened: the picture of the frame dumps and the window's screenshots.
IndexedImage FrameImage(const std::uint8_t* pixels, const machine::PaletteBytes& dac);

}  // namespace qex::host
