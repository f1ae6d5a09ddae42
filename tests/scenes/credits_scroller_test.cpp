/*
 * Drives the credits scroller through its three stages and compares the shared Scroller state, or
 * the screen window, with values worked out by hand. InitScroller takes in the font, the text as a
 * ring of nodes and the nine screen rows from 150 on, so each test writes its files and pixels
 * before calling it. ScrollStep then moves the strip one pixel left and adds one glyph column at
 * the right edge, and ShowStrip copies the strip back to the window. Scroller is global and
 * outlives a test, so it is reset before each InitScroller.
 */
#include "scenes/credits_scroller.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/run_error.h"
#include "support/credits_files.h"
#include "support/test_machine.h"

namespace qex {
namespace {

using test::EmptyFontFile;
using test::SetFontByte;

// Keeps line ends as they are and adds no closing zero, so the file holds exactly text.size()
// characters.
std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

class ScrollerTest : public ::testing::Test {
 protected:
  void SetUp() override { Scroller = {}; }

  // Column 319 of the strip, rows 1 to 9.
  std::array<std::uint8_t, 9> RightEdge() const {
    std::array<std::uint8_t, 9> column{};
    for (int r = 0; r < 9; ++r) column[r] = Scroller.scrollStrip[r][319];
    return column;
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) ScrollStep();
  }

  test::TestMachine m;
};

TEST_F(ScrollerTest, FontBytesDecodeToPaletteIndices) {
  // Glyph 1 (A), column 2, rows 1 to 6; glyph 2 (B), row 3, column 4.
  struct Case {
    std::uint8_t fontByte, colour;
  };
  // A font byte is stored less 1, modulo 256, and a stored 0 is drawn as 0; other stored values
  // are drawn 10 higher, again modulo 256. So 0 is stored as 255 and drawn as 9, 247 becomes 246
  // and wraps to 0, and 255 becomes 254 and then 8.
  const Case cases[] = {{1, 0}, {0, 9}, {247, 0}, {2, 11}, {246, 255}, {255, 8}};
  std::vector<std::uint8_t> font = EmptyFontFile();
  for (int r = 1; r <= 6; ++r) SetFontByte(font, 1, r, 2, cases[r - 1].fontByte);
  SetFontByte(font, 2, 3, 4, 50);
  m.data().Write("alfa.bet", font);
  m.data().Write("intro.txt", Bytes("AB"));

  InitScroller();
  for (int r = 1; r <= 6; ++r)
    EXPECT_EQ(Scroller.fontGlyphs[0][1][r - 1],
              static_cast<std::uint8_t>(cases[r - 1].fontByte - 1));
  EXPECT_EQ(Scroller.fontGlyphs[1][3][2], 49);  // [glyph][column][row]

  Steps(12);  // ten columns of the head's space, then A's columns 1 and 2
  EXPECT_EQ(Scroller.glyphIndex, 1);
  EXPECT_EQ(Scroller.glyphColumn, 2);
  for (int r = 1; r <= 6; ++r) EXPECT_EQ(RightEdge()[r - 1], cases[r - 1].colour) << r;
  EXPECT_EQ(RightEdge()[6], 0);

  // Step 24 in all: 10 columns of space, 10 of A, then B's columns 1 to 4. The stored 49 is drawn
  // as 59.
  Steps(12);  // B's column 4
  EXPECT_EQ(Scroller.glyphIndex, 2);
  EXPECT_EQ(RightEdge()[2], 59);
  // A's column 2 has moved 12 pixels left.
  for (int r = 1; r <= 6; ++r) EXPECT_EQ(Scroller.scrollStrip[r - 1][307], cases[r - 1].colour);
}

TEST_F(ScrollerTest, RingOfNPlusOneNodesCyclesEvery10TimesNPlusOneFrames) {
  const std::string texts[] = {"Q", "HELLO", "A\r\nB"};  // line ends are characters too
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Scroller = {};
    m.data().Write("intro.txt", Bytes(text));
    // Counted anew for each text, so blocks still held from an earlier pass do not matter.
    const std::size_t blocks = m.pc().heap.BlocksInUse();
    InitScroller();
    const std::size_t n = text.size();
    EXPECT_EQ(m.pc().heap.BlocksInUse(), blocks + n + 1);  // one heap block per node, kept

    const TextNode* node = Scroller.textHead;
    EXPECT_EQ(node->ch, ' ');
    for (std::size_t i = 0; i < n; ++i) {
      node = node->next;
      EXPECT_EQ(node->ch, static_cast<std::uint8_t>(text[i]));
    }
    EXPECT_EQ(node->next, Scroller.textHead);

    const int cycle = static_cast<int>(10 * (n + 1));
    // Two full rounds and one step more, to see the ring close twice. For "Q" a round is 20 steps:
    // step 11 draws Q's first column and step 21 is back at the head.
    for (int step = 1; step <= 2 * cycle + 1; ++step) {
      ScrollStep();
      const int glyph = (step - 1) / 10 % static_cast<int>(n + 1);  // 0 is the head's space
      ASSERT_EQ(Scroller.textCursor == Scroller.textHead, glyph == 0) << step;
      ASSERT_EQ(Scroller.glyphColumn, (step - 1) % 10 + 1) << step;
      ASSERT_EQ(Scroller.currentChar, glyph == 0 ? ' ' : text[glyph - 1]) << step;
    }
  }
}

TEST(ScrollerHeapTest, RunningOutOfHeapForTheRingIsRunTimeError203) {
  machine::PcConfig config;
  // Room for at most 40 nodes, while 100 characters and the head need 101. The heap size is fixed
  // when the machine is built, so this test makes its own instead of using the fixture.
  config.heapBytes = 40 * sizeof(TextNode);
  test::TestMachine m(config);
  Scroller = {};
  m.data().Write("intro.txt", std::vector<std::uint8_t>(100, 'A'));
  try {
    InitScroller();
    FAIL() << "no run-time error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.Code(), 203);
    EXPECT_EQ(error.Place(), "LoadText");
  }
}

TEST_F(ScrollerTest, StripStartsAsTheCapturedRowsAndMovesOnePixelAFrame) {
  // 320 is no multiple of 253, so a pixel differs from its neighbours and from the one below it; a
  // strip captured or shifted wrongly by one row or column would show.
  for (int i = 0; i < 65'536; ++i) m.window()[i] = static_cast<std::uint8_t>(i % 253);
  const std::vector<std::uint8_t> before(m.window(), m.window() + 65'536);
  m.data().Write("intro.txt", Bytes("A"));
  InitScroller();
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 320; ++c)
      ASSERT_EQ(Scroller.scrollStrip[r][c], before[48'000 + r * 320 + c]);

  Steps(3);
  // Overwrites the rows first, so that the pixels checked below must come from ShowStrip.
  std::fill(m.window() + 48'000, m.window() + 50'880, 0xEE);
  ShowStrip();
  for (int i = 0; i < 65'536; ++i) {
    const int r = (i - 48'000) / 320, c = (i - 48'000) % 320;
    if (i < 48'000 || i >= 50'880)
      ASSERT_EQ(m.window()[i], before[i]) << i;  // only rows 150 to 158 are written
    else if (c <= 316)
      ASSERT_EQ(m.window()[i], before[48'000 + r * 320 + c + 3]) << i;
    else
      ASSERT_EQ(m.window()[i], 0) << i;  // three columns of the head's empty space
  }
}

TEST_F(ScrollerTest, CharactersWithoutAGlyphShowAsSpacesAndSmallLettersAsCapitals) {
  // Includes the characters directly before and after both letter ranges, where an off-by-one in
  // the range test would show.
  const std::pair<int, int> cases[] = {{' ', 27},  {'A', 1},  {'Z', 26}, {'a', 1},  {'z', 26},
                                       {'@', 27},  {'[', 27}, {'`', 27}, {'{', 27}, {'0', 27},
                                       {'\n', 27}, {0, 27},   {255, 27}, {'M', 13}};
  for (const auto& [ch, glyph] : cases)
    EXPECT_EQ(GlyphFor(static_cast<std::uint8_t>(ch)), glyph) << ch;

  // Through the scroller: an '@' draws the space glyph, never a glyph outside the font.
  std::vector<std::uint8_t> font = EmptyFontFile();
  SetFontByte(font, 27, 5, 1, 100);
  m.data().Write("alfa.bet", font);
  m.data().Write("intro.txt", Bytes("@"));
  InitScroller();
  Steps(11);
  EXPECT_EQ(Scroller.currentChar, '@');
  EXPECT_EQ(Scroller.glyphIndex, 27);
  EXPECT_EQ(RightEdge()[4], 109);
}

TEST_F(ScrollerTest, MissingEmptyOrShortFilesStillScroll) {
  std::vector<std::uint8_t> font = EmptyFontFile();
  for (int c = 1; c <= 10; ++c) SetFontByte(font, 27, 1, c, 20);  // a visible space glyph
  for (bool writeText : {false, true}) {
    SCOPED_TRACE(writeText ? "empty intro.txt" : "no intro.txt");
    Scroller = {};
    std::filesystem::remove(m.data().Path() / "intro.txt");
    if (writeText) m.data().Write("intro.txt", {});
    m.data().Write("alfa.bet", font);
    InitScroller();
    // The ring is the head alone: the scroller runs on its single space.
    EXPECT_EQ(Scroller.textHead->next, Scroller.textHead);
    // 25 steps pass the end of the single node twice, at steps 10 and 20.
    for (int step = 1; step <= 25; ++step) {
      ScrollStep();
      ASSERT_EQ(Scroller.glyphIndex, 27);
      ASSERT_EQ(RightEdge()[0], 29);
    }
    EXPECT_EQ(m.pc().files.OpenCount(), 0u);
  }

  // No font: every glyph is empty.
  Scroller = {};
  std::filesystem::remove(m.data().Path() / "alfa.bet");
  m.data().Write("intro.txt", Bytes("AB"));
  InitScroller();
  for (const auto& glyph : Scroller.fontGlyphs)
    for (const auto& column : glyph)
      for (std::uint8_t v : column) ASSERT_EQ(v, 0);

  // A short font: the bytes it has are glyphs, the rest are empty pixels.
  Scroller = {};
  // 95 bytes fill glyph 1 (90 bytes, row by row) and the first five columns of glyph 2's top row.
  // Pixels beyond the file's end are 0, not the 255 that a font byte of 0 would give.
  std::vector<std::uint8_t> shortFont(95, 3);
  m.data().Write("alfa.bet", shortFont);
  InitScroller();
  for (int g = 0; g < 27; ++g)
    for (int r = 0; r < 9; ++r)
      for (int c = 0; c < 10; ++c)
        ASSERT_EQ(Scroller.fontGlyphs[g][c][r], g * 90 + r * 10 + c < 95 ? 2 : 0)
            << g << "," << r << "," << c;
}

}  // namespace
}  // namespace qex
