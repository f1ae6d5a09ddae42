#pragma once
// The rings scene: four thick rings and a vertical bar built from 10 x 5 pixel blocks added onto
// the frame buffer, so that each pixel counts the blocks that covered it, modulo 256. The palette
// rotates for 256 frames, the rings are subtracted again, leaving the bar, and the scene fades to
// black. Intro thread only.
#include <cstdint>

namespace qex {

inline constexpr int kRingsRotationFrames = 256;
inline constexpr int kBlockWidth = 10;
inline constexpr int kBlockHeight = 5;

// Every pixel of the block whose top-left pixel is (x, y) counts up (or down) by one, modulo 256.
void AddBlock(std::int16_t x, std::int16_t y);
void SubBlock(std::int16_t x, std::int16_t y);
// The blocks at (cx + round(r sin c), cy + round(r cos c)) for r = 7 .. maxRadius and
// c = 0 .. 360 radians; SubRing takes away exactly the blocks that AddRing added. The scene's
// radii are 60 and 90; one beyond kMaxRadius is refused (std::invalid_argument).
inline constexpr int kMaxRadius = 255;
void AddRing(std::int16_t cx, std::int16_t cy, std::int16_t maxRadius);
void SubRing(std::int16_t cx, std::int16_t cy, std::int16_t maxRadius);
// The same walk with dx = round(sin(c r)) (c r a 16-bit product) and dy = round(r sin(c - 90)):
// a vertical bar 12 pixels wide, densest in the middle.
void AddCentreBar(std::int16_t cx, std::int16_t cy, std::int16_t maxRadius);

// std::lround(std::sin(angle)) for |angle| <= 32,768 radians, mostly without computing the sine.
int RoundedSine(int angle);

// Ends with the bar on the screen and the palette faded to black.
void RunRingsScene();

}  // namespace qex
