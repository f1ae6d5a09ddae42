#pragma once
// The pattern scene: a fine pattern of complementary palette indices, animated for 501 frames
// purely by rotating the palette. Intro thread only.

namespace qex {

inline constexpr int kPatternFrames = 501;

// Runs on the screen that the mode set left black; returns with the pattern and the rotated
// palette still shown.
void RunPatternScene();
// Writes the pattern into the frame buffer, pixel by pixel: even row 2p holds p and 255 - p
// alternating from column 1 to 318, odd rows hold j and 255 - j in columns 2j and 2j + 1.
void DrawPattern();

}  // namespace qex
