#pragma once
// The credits scene's wobbling band: the picture's top 45 rows, redrawn in the middle of the
// screen with each line swayed along a sine wave that travels up the band one line per frame.
// Intro thread only.
#include <array>
#include <cstdint>

namespace qex {

inline constexpr int kWobbleLines = 45;
inline constexpr int kWobbleLineBytes = 166;
inline constexpr int kWobbleCaptureColumn = 80;  // band column 1 is captured from screen column 80
inline constexpr int kWobbleTopRow = 100;        // band line 1 is drawn on screen row 100
inline constexpr int kWobbleDrawColumn = 82;     // band column 1 lands here when the offset is 0

struct WobbleState {
  // WobbleTable: entry i is round(20 sin(2 pi i / 255)), a horizontal offset of -20 to 20.
  // Kept from the original: the wave's period is 255 entries in a table of 256 (a usual program
  // divides by 256), so entries 255 and 0 both hold the wave's start.
  std::array<std::int8_t, 256> wobbleTable{};
  // WobbleBand: line l (1 to 45) at [l - 1], column j (1 to 166) at [j - 1].
  std::array<std::array<std::uint8_t, kWobbleLineBytes>, kWobbleLines> wobbleBand{};
  std::uint8_t wobblePhase = 0;  // WobblePhase
};
extern WobbleState Wobble;

// Fills the table, captures the band from screen rows 0 to 44, columns 80 to 245, and sets the
// phase to 1. Called after the picture is drawn and before the screen is cleared.
void InitWobble();
// Advances the phase and draws the 45 band lines on rows 100 to 144, line l shifted by
// WobbleTable[(phase + l) mod 256]. Once per frame, right after the retrace wait.
void DrawWobble();

}  // namespace qex
