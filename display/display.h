#pragma once
// Drawing and palette operations shared by the scenes, straight into the visible frame buffer and
// the DAC: no back buffer, no palette cache. Intro thread only.
#include <array>
#include <cstdint>

namespace qex {

using Palette = std::array<std::uint8_t, 768>;  // 256 x (red, green, blue), six-bit components

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr int kFrameBufferBytes = 64'000;

// Kept from the original: offsets are 16-bit and wrap within the 65,536-byte video window, and
// there is no clipping; a position off the screen lands elsewhere in the window.
// The offset of (x, y) in the window: y x 320 + x in 16-bit unsigned arithmetic.
inline std::uint16_t PixelOffset(std::int16_t x, std::int16_t y) {
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(y) * 320u +
                                    static_cast<std::uint16_t>(x));
}
void PutPixel(std::int16_t x, std::int16_t y, std::uint8_t colour);
void FillBox(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height,
             std::uint8_t colour);
void VerticalLine(std::int16_t x, std::int16_t y, std::uint16_t length, std::uint8_t colour);

void SetPaletteEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
void LoadYellowCyanRamps();
void LoadCyanYellowRamps();
void ReadPalette(Palette& buffer);

// Palette rotation: the palette saved by StartPaletteRotation, uploaded shifted by one more entry
// on every step.
struct PaletteRotationState {
  Palette rotationPalette{};       // RotationPalette
  std::uint8_t rotationStart = 0;  // RotationStart
};
extern PaletteRotationState PaletteRotation;

void StartPaletteRotation();
void StepPaletteRotation();
// Fades every component down by one step per frame until the DAC is black; waits for the retrace
// itself, once per pass.
void FadeToBlack();

}  // namespace qex
