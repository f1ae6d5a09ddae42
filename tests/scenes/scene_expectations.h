#pragma once
// What the scenes' palettes and screens should hold, written out from their definitions rather
// than taken from the code under test.
#include <array>
#include <cstdint>
#include <vector>

namespace qex::test {

using PaletteImage = std::array<std::uint8_t, 768>;

inline void SetEntry(PaletteImage& p, int index, int r, int g, int b) {
  p[index * 3] = static_cast<std::uint8_t>(r);
  p[index * 3 + 1] = static_cast<std::uint8_t>(g);
  p[index * 3 + 2] = static_cast<std::uint8_t>(b);
}

// Yellow up, yellow down, cyan up, cyan down; the cyan-yellow palette has the halves exchanged.
inline PaletteImage Ramps(bool yellowFirst) {
  PaletteImage p{};
  for (int i = 0; i < 64; ++i) {
    const int base = yellowFirst ? 0 : 128;
    const int other = yellowFirst ? 128 : 0;
    SetEntry(p, base + i, i, i, 0);
    SetEntry(p, base + 64 + i, 63 - i, 63 - i, 0);
    SetEntry(p, other + i, 0, i, i);
    SetEntry(p, other + 64 + i, 0, 63 - i, 63 - i);
  }
  return p;
}

// Saved entry k in DAC entry (k + shift) modulo 256.
inline PaletteImage Shifted(const PaletteImage& saved, int shift) {
  PaletteImage p{};
  for (int k = 0; k < 256; ++k)
    for (int c = 0; c < 3; ++c) p[((k + shift) % 256) * 3 + c] = saved[k * 3 + c];
  return p;
}

// The pattern scene's picture on a black screen.
inline std::vector<std::uint8_t> PatternPixels() {
  std::vector<std::uint8_t> px(64'000, 0);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      int v = 0;
      if (y % 2 == 1) {
        v = x % 2 == 0 ? x / 2 : 255 - x / 2;
      } else if (x != 0 && x != 319) {
        v = x % 2 == 1 ? y / 2 : 255 - y / 2;
      }
      px[y * 320 + x] = static_cast<std::uint8_t>(v);
    }
  return px;
}

// The wipe after `frames` frames over a picture of one colour: the upper half black from the left,
// the lower half from the right, two columns a frame.
inline std::vector<std::uint8_t> WipedPixels(std::uint8_t colour, int frames) {
  std::vector<std::uint8_t> px(64'000, colour);
  const int columns = 2 * frames;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const bool covered = y < 100 ? x < columns : x >= 320 - columns;
      if (covered) px[y * 320 + x] = 0;
    }
  return px;
}

}  // namespace qex::test
