#include "scenes/credits_scroller.h"

#include <cstring>
#include <new>

#include "platform/files.h"
#include "platform/heap.h"
#include "platform/video.h"

namespace qex {

ScrollerState Scroller;

namespace {

// The strip's rows lie one after the other, as in the frame buffer: the strip moves and shows as
// one run of bytes.
static_assert(sizeof(ScrollerState::scrollStrip) == kStripRows * kStripColumns);
std::uint8_t* StripBytes() {
  return reinterpret_cast<std::uint8_t*>(Scroller.scrollStrip.data());
}

TextNode* NewTextNode(std::uint8_t ch) {
  return new (GetMem(sizeof(TextNode), "LoadText")) TextNode{ch, nullptr};
}

}  // namespace

std::uint8_t GlyphFor(std::uint8_t ch) {
  if (ch == ' ') return kSpaceGlyph;
  if (ch >= 'A' && ch <= 'Z') return static_cast<std::uint8_t>(ch - 64);
  // Safe deviation: the font has glyphs for A to Z and the space only. Small letters are shown as
  // their capitals; every other byte (digits, punctuation, line ends, '@', which would be glyph 0)
  // is shown as a space, so no glyph number outside the font is ever used.
  if (ch >= 'a' && ch <= 'z') return static_cast<std::uint8_t>(ch - 96);
  return kSpaceGlyph;
}

void LoadText() {
  Scroller.textHead = NewTextNode(' ');
  TextNode* tail = Scroller.textHead;
  const FileHandle file = OpenFile("intro.txt");
  if (file != kNoFile) {
    // One byte per read, every byte a character, line ends included. The loop ends when a read
    // yields no byte: at the end of the file, at once for an empty file, and on a failing read.
    std::uint8_t ch = 0;
    while (BlockRead(file, &ch, 1) == 1) {
      tail->next = NewTextNode(ch);
      tail = tail->next;
    }
    CloseFile(file);
  }
  // Safe deviation: a missing, unreadable or empty text leaves the ring as the head alone: the
  // scroller then runs on its single space, an empty strip scrolling by.
  tail->next = Scroller.textHead;
}

void LoadFont() {
  // Safe deviation: glyph bytes that the file does not hold (missing or shorter than 2,430 bytes)
  // stay 0: empty pixels. Bytes after the first 2,430 are not read.
  std::array<std::uint8_t, kFontBytes> bytes{};
  std::size_t n = 0;
  const FileHandle file = OpenFile("alfa.bet");
  if (file != kNoFile) {
    n = BlockRead(file, bytes.data(), bytes.size());
    CloseFile(file);
  }
  Scroller.fontGlyphs = {};
  std::size_t i = 0;
  for (int g = 0; g < kGlyphCount; ++g)
    for (int r = 0; r < kGlyphRows; ++r)
      for (int c = 0; c < kGlyphColumns; ++c, ++i)
        if (i < n) Scroller.fontGlyphs[g][c][r] = static_cast<std::uint8_t>(bytes[i] - 1);
}

void InitScroller() {
  LoadText();
  LoadFont();
  const std::uint8_t* const window = VideoWindow();
  for (int r = 0; r < kStripRows; ++r)
    std::memcpy(Scroller.scrollStrip[r].data(), window + kStripOffset + r * kStripColumns,
                kStripColumns);
  Scroller.textCursor = Scroller.textHead;
  Scroller.currentChar = Scroller.textCursor->ch;
  Scroller.glyphIndex = kSpaceGlyph;
  Scroller.glyphColumn = 0;
}

void ScrollStep() {
  if (++Scroller.glyphColumn > kGlyphColumns) {
    Scroller.glyphColumn = 1;
    Scroller.textCursor = Scroller.textCursor->next;
    Scroller.currentChar = Scroller.textCursor->ch;
    Scroller.glyphIndex = GlyphFor(Scroller.currentChar);
  }
  const auto& glyphColumn = Scroller.fontGlyphs[Scroller.glyphIndex - 1][Scroller.glyphColumn - 1];
  // Every row one column to the left, in one move of the whole strip: the last column of each
  // row, which takes the next row's first byte there, is written next.
  std::memmove(StripBytes(), StripBytes() + 1, kStripRows * kStripColumns - 1);
  for (int r = 0; r < kStripRows; ++r) {
    auto& row = Scroller.scrollStrip[r];
    // Stored values are font bytes minus 1: 0 is empty, v is palette index v + 10 (mod 256).
    // Kept from the original: font bytes 2 to 246 show indices 11 to 255, byte 0 shows colour 9
    // and byte 247 comes round to colour 0, like an empty pixel.
    const std::uint8_t v = glyphColumn[r];
    row[kStripColumns - 1] = v == 0 ? 0 : static_cast<std::uint8_t>(v + 10);
  }
}

void ShowStrip() {
  std::memcpy(VideoWindow() + kStripOffset, StripBytes(), kStripRows * kStripColumns);
}

}  // namespace qex
