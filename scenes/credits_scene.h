#pragma once
// The credits scene: the wobbling band, the letter scroller and 60 white pixels drifting down and
// to the right over both, until a key press is waiting. Intro thread only.
#include <array>
#include <cstdint>

namespace qex {

inline constexpr int kDriftPixelCount = 60;
inline constexpr std::uint8_t kDriftPixelColour = 15;

struct DriftPixel {
  std::int16_t x;            // column, 0 to 319
  std::int16_t y;            // row, 0 to 199
  std::uint16_t lastOffset;  // frame-buffer offset before the latest move, where it was drawn
  std::int16_t dx;           // columns per frame, 0 to 7
  std::int16_t dy;           // rows per frame, 1 to 4
  std::uint8_t colour;       // always 15
};

struct DriftPixelState {
  std::array<DriftPixel, kDriftPixelCount> driftPixels{};  // DriftPixels: pixel i at [i - 1]
};
extern DriftPixelState Drift;

// The whole scene: sets mode 13h, loads credits.scx, intro.txt and alfa.bet, then draws frames
// until a key press is waiting. The key stays in the keyboard buffer.
void RunCreditsScene();

// A random position and velocity for every pixel, from the run's generator (not seeded again).
void InitDriftPixels();
// Notes each pixel's offset, then moves it; a pixel leaving an edge re-enters exactly at column 0
// or row 0 (and one standing at column 0 with dx = 0 flips to column 319).
void MoveDriftPixels();
// Pixel by pixel: the noted offset becomes 0, then the new position becomes the pixel's colour.
void DrawDriftPixels();
// All 64,000 frame-buffer bytes become 0.
void ClearFrameBuffer();

}  // namespace qex
