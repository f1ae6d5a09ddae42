#pragma once
// The credits scene's letter scroller: the text of intro.txt, in the 10 x 9 bitmap font of
// alfa.bet, moving one pixel a frame from right to left across screen rows 150 to 158, repeated
// endlessly. The strip is built in memory a column at a time and copied to the screen once a
// frame. Intro thread only.
#include <array>
#include <cstdint>

namespace qex {

inline constexpr int kGlyphCount = 27;  // A to Z, then the space
inline constexpr int kGlyphColumns = 10;
inline constexpr int kGlyphRows = 9;
inline constexpr int kFontBytes = kGlyphCount * kGlyphRows * kGlyphColumns;  // 2,430
inline constexpr std::uint8_t kSpaceGlyph = 27;
inline constexpr int kStripRows = 9;
inline constexpr int kStripColumns = 320;
inline constexpr int kStripOffset = 48'000;  // frame-buffer row 150

// One character of the scrolling text. Nodes are heap blocks of their own and are never freed.
struct TextNode {
  std::uint8_t ch;
  TextNode* next;
};

struct ScrollerState {
  TextNode* textHead = nullptr;    // TextHead: the space that precedes the file's text
  TextNode* textCursor = nullptr;  // TextCursor: the node whose glyph is being drawn
  std::uint8_t currentChar = 0;    // CurrentChar
  // FontGlyphs, stored as each font byte minus 1 (modulo 256): glyph g (1 to 27), column c
  // (1 to 10), row r (1 to 9) at [g - 1][c - 1][r - 1]. 0 is an empty pixel.
  std::array<std::array<std::array<std::uint8_t, kGlyphRows>, kGlyphColumns>, kGlyphCount>
      fontGlyphs{};
  std::uint8_t glyphIndex = 0;   // GlyphIndex: 1 to 27
  std::uint8_t glyphColumn = 0;  // GlyphColumn: 0 to 10
  // ScrollStrip: strip row r (1 to 9) at [r - 1]; maps one to one onto frame-buffer rows 150 to
  // 158.
  std::array<std::array<std::uint8_t, kStripColumns>, kStripRows> scrollStrip{};
};
extern ScrollerState Scroller;

// Builds the text ring from intro.txt: TextHead (a space), then one node per byte of the file in
// order, the last one leading back to TextHead. A node heap block each; heap exhaustion is
// run-time error 203.
void LoadText();
// Fills FontGlyphs from alfa.bet.
void LoadFont();
// LoadText, LoadFont, captures frame-buffer rows 150 to 158 into the strip and puts the cursor on
// TextHead. Called once, before the screen is cleared.
void InitScroller();
// Moves the strip one pixel left and draws the next glyph column at its right edge (memory only).
void ScrollStep();
// Copies the strip to frame-buffer rows 150 to 158.
void ShowStrip();

// The glyph shown for a character: 1 to 26 for A to Z, 27 for the space.
std::uint8_t GlyphFor(std::uint8_t ch);

}  // namespace qex
