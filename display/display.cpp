/*
 * Pixels go straight into the video window through 16-bit offsets, and colours go straight to the
 * DAC as red, green, blue byte triples. Most palette code sets a DAC index once and relies on it
 * advancing after every third byte. Rotation keeps its state in PaletteRotation, so
 * StartPaletteRotation must capture the palette before StepPaletteRotation uploads it.
 */
#include "display/display.h"

#include "platform/video.h"

namespace qex {

PaletteRotationState PaletteRotation;

void PutPixel(std::int16_t x, std::int16_t y, std::uint8_t colour) {
  VideoWindow()[PixelOffset(x, y)] = colour;
}

// A box crossing the right edge continues on the next row: x = 310 with width 20 also fills
// columns 0 to 9 one row down.
void FillBox(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height,
             std::uint8_t colour) {
  std::uint8_t* window = VideoWindow();
  std::uint16_t rowStart = PixelOffset(x, y);
  for (std::uint32_t row = 0; row < height; ++row) {
    std::uint16_t offset = rowStart;
    for (std::uint32_t column = 0; column < width; ++column) window[offset++] = colour;
    rowStart = static_cast<std::uint16_t>(rowStart + 320);
  }
}

void VerticalLine(std::int16_t x, std::int16_t y, std::uint16_t length, std::uint8_t colour) {
  std::uint8_t* window = VideoWindow();
  std::uint16_t offset = PixelOffset(x, y);
  for (std::uint32_t i = 0; i < length; ++i) {
    window[offset] = colour;
    offset = static_cast<std::uint16_t>(offset + 320);
  }
}

void SetPaletteEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  DacSetWriteIndex(index);
  DacWrite(red);
  DacWrite(green);
  DacWrite(blue);
}

void LoadYellowCyanRamps() {
  DacSetWriteIndex(0);
  auto put = [](int r, int g, int b) {
    DacWrite(static_cast<std::uint8_t>(r));
    DacWrite(static_cast<std::uint8_t>(g));
    DacWrite(static_cast<std::uint8_t>(b));
  };
  // Call order alone picks the entries: four runs of 64 fill 0 to 255, with the peak doubled at 63
  // and 64.
  for (int i = 0; i <= 63; ++i) put(i, i, 0);
  for (int i = 0; i <= 63; ++i) put(63 - i, 63 - i, 0);
  for (int i = 0; i <= 63; ++i) put(0, i, i);
  for (int i = 0; i <= 63; ++i) put(0, 63 - i, 63 - i);
}

void LoadCyanYellowRamps() {
  for (int i = 0; i <= 63; ++i) {
    const auto up = static_cast<std::uint8_t>(i);
    const auto down = static_cast<std::uint8_t>(63 - i);
    SetPaletteEntry(static_cast<std::uint8_t>(i), 0, up, up);
    SetPaletteEntry(static_cast<std::uint8_t>(64 + i), 0, down, down);
    SetPaletteEntry(static_cast<std::uint8_t>(128 + i), up, up, 0);
    SetPaletteEntry(static_cast<std::uint8_t>(192 + i), down, down, 0);
  }
}

void ReadPalette(Palette& buffer) {
  DacSetReadIndex(0);
  for (std::uint8_t& component : buffer) component = DacRead();
}

void StartPaletteRotation() {
  ReadPalette(PaletteRotation.rotationPalette);
  PaletteRotation.rotationStart = 0;
}

void StepPaletteRotation() {
  // With rotationStart at 1, saved entry 0 lands in DAC entry 1 and saved entry 255 wraps to entry
  // 0.
  DacSetWriteIndex(PaletteRotation.rotationStart);
  DacWrite(PaletteRotation.rotationPalette.data(), PaletteRotation.rotationPalette.size());
  ++PaletteRotation.rotationStart;  // wraps from 255 to 0
}

void FadeToBlack() {
  Palette palette;
  ReadPalette(palette);
  bool allZero;
  do {
    allZero = true;
    WaitRetrace();
    DacSetWriteIndex(0);
    DacWrite(palette.data(), palette.size());
    // Decrementing follows the upload, so a component at 1 still clears allZero and forces another
    // pass to show its 0; a peak of 63 takes 64 passes.
    for (std::uint8_t& component : palette) {
      if (component > 0) {
        allZero = false;
        --component;
      }
    }
  } while (!allZero);
}

}  // namespace qex
