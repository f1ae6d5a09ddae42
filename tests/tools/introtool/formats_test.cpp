/*
 * Checks the encoders and decoders for QIM pictures, SCX pictures and the font against each other,
 * against bytes written out by hand, and against the intro's own loaders. Most tests build a
 * Picture in memory, encode it, and then decode the result or a damaged copy of it. Where a loader
 * is involved, the file is first written to a TestMachine's data, the loader runs, and the window,
 * DAC or scroller state is compared with the decoded Picture. Refusals are checked by a piece of
 * the error text, so rewording a message can break a test.
 */
#include "tools/introtool/formats.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pictures/qim.h"
#include "pictures/scx.h"
#include "platform/video.h"
#include "scenes/credits_scroller.h"
#include "support/test_machine.h"

namespace qex::introtool {
namespace {

// All pixels start as colour 0. The palette values stay within 0 to 63, and since 7 and 64 share
// no factor, any 64 entries in a row are all different, so a shifted or swapped palette shows up.
Picture MakePicture(int width, int height) {
  Picture p;
  p.width = width;
  p.height = height;
  p.pixels.assign(static_cast<std::size_t>(width) * height, 0);
  for (int i = 0; i < 768; ++i) p.palette[i] = static_cast<std::uint8_t>((i * 7 + 3) % 64);
  return p;
}

// A title-card-like picture: flat areas, long runs, a stretch of EBh pixels, isolated EBh pixels,
// and noise.
Picture VariedQimPicture() {
  Picture p = MakePicture(320, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      // Gives bands of four equal rows, 1,280 pixels each, which is more than one run of at most
      // 255 can hold.
      std::uint8_t v = static_cast<std::uint8_t>(y / 4);
      // Neighbouring pixels differ by 37 modulo 256, so these rows offer no runs. As 37 is odd,
      // 256 pixels in a row take every value, the escape value among them.
      if (y >= 100 && y < 120) v = static_cast<std::uint8_t>((x * 37 + y * 11) % 256);
      if (y == 50) v = kQimEscape;
      if (y == 60 && x % 7 == 0) v = kQimEscape;
      p.pixels[y * 320 + x] = v;
    }
  return p;
}

TEST(QimFormat, RoundTripGivesBackPixelsAndPaletteAndTheIntroLoadsIt) {
  const Picture picture = VariedQimPicture();
  std::vector<std::uint8_t> file;
  std::string error;
  ASSERT_TRUE(EncodeQim(picture, &file, &error)) << error;
  EXPECT_EQ(0, std::memcmp(file.data(), kQimSignature, 32));

  Picture back;
  ASSERT_TRUE(DecodeQim(file, &back, &error)) << error;
  EXPECT_EQ(back.pixels, picture.pixels);
  EXPECT_EQ(back.palette, picture.palette);
  std::vector<std::uint8_t> again;
  ASSERT_TRUE(EncodeQim(back, &again, &error));
  // Encoding the decoded picture must give the same bytes again, so the file depends only on the
  // pixels and the palette.
  EXPECT_EQ(again, file);

  // The intro's own loader shows the same picture and palette.
  test::TestMachine m;
  m.data().Write("p.qim", file);
  ASSERT_TRUE(LoadQim("p.qim", VideoWindow()));
  EXPECT_TRUE(std::equal(picture.pixels.begin(), picture.pixels.end(), m.window()));
  EXPECT_TRUE(std::equal(picture.palette.begin(), picture.palette.end(), m.dac().begin()));
}

// One row of the packing table: the runs are expanded into plain pixels, and packed is the exact
// output expected for them.
struct PackCase {
  const char* name;
  std::vector<std::pair<int, std::uint8_t>> runs;  // count, value
  std::vector<std::uint8_t> packed;
};

TEST(QimFormat, PacksEveryStretchInItsShortestCode) {
  const std::uint8_t E = kQimEscape;
  // A run takes three bytes: escape, count, value. Up to three equal pixels are thus no longer as
  // literals, and four are the first to gain. An escape pixel can't be a literal, since it would
  // be read as the start of a run, so even a single one costs three bytes. The count is one byte,
  // so 300 pixels split into 255 and 45.
  const PackCase cases[] = {
      {"one escape pixel is a run of one", {{1, E}}, {E, 1, E}},
      {"three equal pixels stay literals", {{3, 7}}, {7, 7, 7}},
      {"four equal pixels are a run", {{4, 7}}, {E, 4, 7}},
      {"256 pixels: a full run and a literal", {{256, 7}}, {E, 255, 7, 7}},
      {"300 escape pixels: two runs", {{300, E}}, {E, 255, E, E, 45, E}},
      {"runs of different values stay apart", {{2, 1}, {5, 2}, {1, E}}, {1, 1, E, 5, 2, E, 1, E}},
  };
  for (const PackCase& c : cases) {
    std::vector<std::uint8_t> pixels;
    for (const auto& [count, value] : c.runs) pixels.insert(pixels.end(), count, value);
    EXPECT_EQ(PackQimPixels(pixels), c.packed) << c.name;
  }
}

TEST(QimFormat, RefusesPicturesThatPackBeyond65535Bytes) {
  // Alternating 1 and 2 packs into 64,000 literals; each isolated EBh pixel adds two bytes and a
  // run of four equal pixels saves one.
  auto build = [](int escapes, bool withRun) {
    Picture p = MakePicture(320, 200);
    for (int i = 0; i < 64'000; ++i) p.pixels[i] = static_cast<std::uint8_t>(1 + i % 2);
    // The last escape pixel is at 10 + 767 * 40 = 30,690, well before the run at 63,000, so the
    // two effects on the size simply add up. The spacing of 40 keeps every escape pixel isolated.
    for (int k = 0; k < escapes; ++k) p.pixels[10 + k * 40] = kQimEscape;
    if (withRun) std::fill_n(p.pixels.begin() + 63'000, 4, 9);
    return p;
  };
  std::vector<std::uint8_t> file;
  std::string error;
  ASSERT_TRUE(EncodeQim(build(768, true), &file, &error)) << error;
  // 64,000 + 768 * 2 - 1 = 65,535 packed bytes, exactly the limit. The 800 bytes before them are
  // the 32-byte signature and the 768-byte palette.
  EXPECT_EQ(file.size(), 800u + 65'535u);
  Picture back;
  EXPECT_TRUE(DecodeQim(file, &back, &error)) << error;

  // Without the run the same picture packs into 65,536 bytes, one more than the limit.
  EXPECT_FALSE(EncodeQim(build(768, false), &file, &error));
  EXPECT_NE(error.find("65,536"), std::string::npos) << error;
  EXPECT_NE(error.find("65,535"), std::string::npos) << error;
}

TEST(QimFormat, RefusesPicturesOfAnotherSize) {
  std::vector<std::uint8_t> file;
  std::string error;
  // One column short of the only size a QIM picture can have.
  EXPECT_FALSE(EncodeQim(MakePicture(319, 200), &file, &error));
  EXPECT_NE(error.find("320 x 200"), std::string::npos) << error;
}

TEST(QimFormat, RefusesFilesThatAreNotWholeQimPictures) {
  std::vector<std::uint8_t> good;
  std::string error;
  ASSERT_TRUE(EncodeQim(VariedQimPicture(), &good, &error));
  // Keeps the valid signature and palette and replaces only the packed bytes, so a refusal must
  // come from those.
  auto withPacked = [&](std::vector<std::uint8_t> packed) {
    std::vector<std::uint8_t> f(good.begin(), good.begin() + 800);
    f.insert(f.end(), packed.begin(), packed.end());
    return f;
  };
  std::vector<std::uint8_t> wrongSignature = good;
  wrongSignature[0] = 'X';
  // After 63,999 literals comes a run with its escape and count but no value. The cut run adds no
  // pixels, so the message must still say 63,999.
  std::vector<std::uint8_t> cutInRun = withPacked(std::vector<std::uint8_t>(63'999, 1));
  cutInRun.push_back(kQimEscape);
  cutInRun.push_back(5);
  // The first 64,000 literals would already fill the picture, yet the file is refused: the limit
  // on the packed length also counts bytes after the last pixel.
  std::vector<std::uint8_t> tooLong = withPacked(std::vector<std::uint8_t>(65'536, 1));
  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"too short", std::vector<std::uint8_t>(good.begin(), good.begin() + 500)},
      {"signature", wrongSignature},
      {"end after 100 of 64,000", withPacked(std::vector<std::uint8_t>(100, 1))},
      {"end after 63,999 of 64,000", cutInRun},
      {"65,536", tooLong},
  };
  // The first member of each case is both the text the error must contain and the label shown on
  // failure.
  for (const auto& [expected, file] : cases) {
    Picture p;
    EXPECT_FALSE(DecodeQim(file, &p, &error)) << expected;
    EXPECT_NE(error.find(expected), std::string::npos) << error;
  }
  // Bytes after the code that completes the picture are ignored, as by the loader.
  std::vector<std::uint8_t> trailing = good;
  trailing.insert(trailing.end(), {1, 2, 3});
  Picture p;
  EXPECT_TRUE(DecodeQim(trailing, &p, &error)) << error;
}

TEST(ScxFormat, RoundTripOfAnyNumberOfRows) {
  for (int rows : {1, 45, 159, 300}) {
    Picture picture = MakePicture(159, rows);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
      picture.pixels[i] = static_cast<std::uint8_t>(i * 13 % 256);
    std::vector<std::uint8_t> file;
    std::string error;
    ASSERT_TRUE(EncodeScx(picture, &file, &error)) << error;
    // 778 is a 10-byte header plus the 768-byte palette; one byte per pixel follows, unpacked.
    ASSERT_EQ(file.size(), 778u + 159u * rows);
    // Width and height are stored low byte first. The 300-row case is the one that needs the high
    // byte of the height: 300 is 2Ch, 01h.
    EXPECT_EQ(file[4] | file[5] << 8, 159);
    EXPECT_EQ(file[6] | file[7] << 8, rows);
    Picture back;
    ASSERT_TRUE(DecodeScx(file, &back, &error)) << error;
    EXPECT_EQ(back.height, rows);
    EXPECT_EQ(back.pixels, picture.pixels);
    EXPECT_EQ(back.palette, picture.palette);
  }
}

TEST(ScxFormat, PartialLastRowIsPaddedWithColourZero) {
  std::vector<std::uint8_t> file(10, 0xAA);  // a header of somebody else's: not examined
  for (int i = 0; i < 768; ++i) file.push_back(static_cast<std::uint8_t>(i % 64));
  // Two full rows and five pixels of a third, so the height must round up to 3.
  for (int i = 0; i < 159 * 2 + 5; ++i) file.push_back(200);
  Picture p;
  std::string error;
  ASSERT_TRUE(DecodeScx(file, &p, &error)) << error;
  ASSERT_EQ(p.height, 3);
  // Index 322 is the last pixel from the file, 323 the first one padded, and 476 the end of the
  // padded row.
  EXPECT_EQ(p.pixels[159 * 2 + 4], 200);
  EXPECT_EQ(p.pixels[159 * 2 + 5], 0);
  EXPECT_EQ(p.pixels[159 * 3 - 1], 0);
  EXPECT_EQ(p.palette[767], 767 % 64);
}

TEST(ScxFormat, RefusesWrongWidthsAndFilesWithoutPixels) {
  std::vector<std::uint8_t> file;
  std::string error;
  EXPECT_FALSE(EncodeScx(MakePicture(160, 10), &file, &error));
  EXPECT_NE(error.find("159"), std::string::npos) << error;
  Picture p;
  // With 777 bytes the palette lacks its last byte. With 778 the header and palette are whole but
  // no pixel follows, which has its own message.
  EXPECT_FALSE(DecodeScx(std::vector<std::uint8_t>(777, 0), &p, &error));
  EXPECT_NE(error.find("too short"), std::string::npos) << error;
  EXPECT_FALSE(DecodeScx(std::vector<std::uint8_t>(778, 0), &p, &error));
  EXPECT_NE(error.find("no pixels"), std::string::npos) << error;
}

TEST(FontFormat, RoundTripOfEveryColourAFontCanShow) {
  Picture sheet = MakePicture(kFontSheetWidth, kGlyphHeight);
  for (std::size_t i = 0; i < sheet.pixels.size(); ++i) {
    const auto colour = static_cast<std::uint8_t>(i % 256);
    // Colour 10 would need a stored value of 0, which the scroller takes as empty, so no font byte
    // can show it and the sheet uses 0 instead. The 2,430 pixels run through all the other colours
    // several times.
    sheet.pixels[i] = colour == 10 ? 0 : colour;
  }
  std::vector<std::uint8_t> file;
  std::string error;
  ASSERT_TRUE(EncodeFont(sheet, &file, &error)) << error;
  ASSERT_EQ(file.size(), 2'430u);
  Picture back;
  ASSERT_TRUE(DecodeFont(file, sheet.palette, &back, &error)) << error;
  EXPECT_EQ(back.pixels, sheet.pixels);
}

TEST(FontFormat, BytesAreTheColoursTheScrollerShows) {
  // The scroller stores b - 1 and shows (stored + 10) mod 256, with stored 0 empty.
  for (int b = 0; b < 256; ++b) {
    // The cast makes the subtraction wrap: byte 0 is stored as 255 and shows colour 9, byte 1 is
    // stored as 0 and is empty, byte 2 shows 11. Byte 247 is stored as 246 and shows 256 mod 256 =
    // 0, so bytes 1 and 247 both show colour 0.
    const auto stored = static_cast<std::uint8_t>(b - 1);
    const int shown = stored == 0 ? 0 : (stored + 10) % 256;
    EXPECT_EQ(FontByteColour(static_cast<std::uint8_t>(b)), shown) << b;
  }
  // Glyph order and pixel order: glyph 2 (B), row 3, column 4 is byte 90 + 2 * 10 + 3.
  Picture sheet = MakePicture(kFontSheetWidth, kGlyphHeight);
  // The sheet has the glyphs side by side, so this pixel is at 2 * 270 + 13 = 553. The file has
  // them one after another, 90 bytes each, which puts the same pixel at byte 113.
  sheet.pixels[2 * kFontSheetWidth + 10 + 3] = 11;
  std::vector<std::uint8_t> file;
  std::string error;
  ASSERT_TRUE(EncodeFont(sheet, &file, &error));
  // Colour 11 is written as byte 2, and colour 0 as byte 1 rather than 247, the other byte that
  // shows 0.
  for (int i = 0; i < 2'430; ++i) EXPECT_EQ(file[i], i == 113 ? 2 : 1) << i;
}

TEST(FontFormat, RefusesColourTenWrongSheetsAndShortFonts) {
  Picture sheet = MakePicture(kFontSheetWidth, kGlyphHeight);
  // Column 262 belongs to glyph 26, the space. Its zero-based column 2 and row 5 appear in the
  // message as column 3 and row 6, counted from 1.
  sheet.pixels[5 * kFontSheetWidth + 26 * 10 + 2] = 10;
  std::vector<std::uint8_t> file;
  std::string error;
  EXPECT_FALSE(EncodeFont(sheet, &file, &error));
  EXPECT_NE(error.find("glyph ' ' uses colour 10 at column 3, row 6"), std::string::npos) << error;
  EXPECT_FALSE(EncodeFont(MakePicture(10, 9), &file, &error));
  EXPECT_NE(error.find("270 x 9"), std::string::npos) << error;

  Picture back;
  EXPECT_FALSE(DecodeFont(std::vector<std::uint8_t>(2'429, 1), sheet.palette, &back, &error));
  EXPECT_NE(error.find("2,429"), std::string::npos) << error;
  // Bytes after the 27 glyphs are not read.
  std::vector<std::uint8_t> longer(2'500, 1);
  // Byte 2,430 is the first after the glyphs. All bytes before it are 1, which shows colour 0, so
  // a non-zero pixel would mean the decoder had read too far.
  longer[2'430] = 50;
  ASSERT_TRUE(DecodeFont(longer, sheet.palette, &back, &error)) << error;
  for (std::uint8_t v : back.pixels) ASSERT_EQ(v, 0);
}

// Cut and damaged files of every format: each decoder either refuses or decodes, and never reads
// or writes outside its buffers (the sanitizer build checks that).
TEST(Decoders, TakeAnyBytes) {
  std::vector<std::uint8_t> qim, scx, font;
  std::string error;
  ASSERT_TRUE(EncodeQim(VariedQimPicture(), &qim, &error));
  ASSERT_TRUE(EncodeScx(MakePicture(159, 20), &scx, &error));
  ASSERT_TRUE(EncodeFont(MakePicture(270, 9), &font, &error));
  // The fixed starting value makes the damage the same on every run, so a failure can be repeated.
  // The unsigned arithmetic wraps by definition.
  std::uint32_t seed = 1;
  for (const auto* original : {&qim, &scx, &font}) {
    // Cuts each file at nearly a hundred lengths, starting with the empty file.
    for (std::size_t cut = 0; cut <= original->size(); cut += 1 + original->size() / 97) {
      std::vector<std::uint8_t> bytes(original->begin(), original->begin() + cut);
      // Overwrites at most one byte in fifty. Files under 50 bytes are only cut, which also keeps
      // the modulo below from dividing by zero when the file is empty.
      for (std::size_t k = 0; k < bytes.size() / 50; ++k) {
        seed = seed * 1'103'515'245u + 12'345u;
        bytes[seed % bytes.size()] = static_cast<std::uint8_t>(seed >> 16);
      }
      Picture p;
      // Each decoder also gets the files of the other formats. Success isn't required; when a
      // decoder does accept the bytes, the pixel count must match the size it reports.
      for (auto decode : {DecodeQim, DecodeScx}) {
        if (decode(bytes, &p, &error)) {
          EXPECT_EQ(p.pixels.size(), static_cast<std::size_t>(p.width) * p.height);
        }
      }
      if (DecodeFont(bytes, p.palette, &p, &error)) {
        EXPECT_EQ(p.pixels.size(), 270u * 9);
      }
    }
  }
}

// Odd but valid files: the decoders give exactly what the intro's own loaders draw.
TEST(Decoders, AgreeWithTheIntrosLoadersOnOddFiles) {
  const std::uint8_t E = kQimEscape;
  // QIM: runs of count 0 between codes, a run that crosses the end of the screen, bytes after it.
  {
    std::vector<std::uint8_t> packed;
    // The literal is i % 200, at most 199, so it is never mistaken for the escape. Each round adds
    // one literal and one run of a single escape pixel; the run of count 0 must add nothing, and
    // its value 99 must not appear.
    for (int i = 0; i < 1'000; ++i)  // 2,000 pixels, with empty runs between them
      packed.insert(packed.end(), {E, 0, 99, static_cast<std::uint8_t>(i % 200), E, 1, E});
    for (int i = 0; i < 247; ++i)
      packed.insert(packed.end(), {E, 250, static_cast<std::uint8_t>(i), E, 0, 5});
    packed.insert(packed.end(), {E, 240, 1});  // 63,990 pixels so far
    // Only ten pixels are left, so the run of 255 must be clipped at 64,000. The three 7s after it
    // must not show, and the last pixel must be 42.
    packed.insert(packed.end(), {E, 255, 42, 7, 7, 7});
    // The file is put together by hand because the encoder's shortest codes leave no place for
    // empty runs or for a run past the end.
    std::vector<std::uint8_t> file(kQimSignature, kQimSignature + 32);
    for (int i = 0; i < 768; ++i) file.push_back(static_cast<std::uint8_t>(i % 64));
    file.insert(file.end(), packed.begin(), packed.end());
    ASSERT_LE(packed.size(), 65'535u);
    Picture p;
    std::string error;
    ASSERT_TRUE(DecodeQim(file, &p, &error)) << error;
    test::TestMachine m;
    m.data().Write("p.qim", file);
    ASSERT_TRUE(LoadQim("p.qim", VideoWindow()));
    EXPECT_TRUE(std::equal(p.pixels.begin(), p.pixels.end(), m.window()));
    EXPECT_TRUE(std::equal(p.palette.begin(), p.palette.end(), m.dac().begin()));
    EXPECT_EQ(p.pixels[63'999], 42);
  }
  // SCX: one block, exactly one block, one pixel into a second block, a partial last row in the
  // second block.
  for (int pixelBytes : {1, 7'155, 8'192, 8'193, 8'192 + 159 * 2 + 5}) {
    std::vector<std::uint8_t> file(10, 0x55);
    for (int i = 0; i < 768; ++i) file.push_back(static_cast<std::uint8_t>(i * 5 % 64));
    // Pixel values run from 1 to 255 and never 0, so the padding of a partial last row can be told
    // from pixels of the file.
    for (int i = 0; i < pixelBytes; ++i) file.push_back(static_cast<std::uint8_t>(1 + i * 7 % 255));
    Picture p;
    std::string error;
    ASSERT_TRUE(DecodeScx(file, &p, &error)) << error;
    test::TestMachine m;
    m.data().Write("c.scx", file);
    SetVideoMode(0x13);
    LoadScx("c.scx", 0, 0);
    // Covers the padded part of the last row too: the decoder's zeros must match what the screen
    // holds where the loader drew nothing. A block ends at 8,192 pixels, which is row 51, column
    // 83, so the join falls in the middle of a row.
    for (int r = 0; r < p.height; ++r)
      for (int c = 0; c < 159; ++c)
        ASSERT_EQ(p.pixels[r * 159 + c], m.window()[r * 320 + 83 + c])
            << pixelBytes << ": " << c << "," << r;
    EXPECT_TRUE(std::equal(p.palette.begin(), p.palette.end(), ScxPicture.scxPalette.begin()));
  }
  // Font: every byte value shows the colour the scroller draws for it.
  {
    std::vector<std::uint8_t> font(2'430, 1);
    // The values 0 to 255 fit into the first three glyphs, 270 bytes, so the text ABC is enough to
    // bring every byte value on screen. The rest stays at 1, which is empty.
    for (int i = 0; i < 256; ++i) font[i] = static_cast<std::uint8_t>(i);
    Picture sheet;
    std::string error;
    // Only colour numbers are compared here, so an all-zero palette will do.
    std::array<std::uint8_t, 768> palette{};
    ASSERT_TRUE(DecodeFont(font, palette, &sheet, &error)) << error;
    test::TestMachine m;
    m.data().Write("alfa.bet", font);
    m.data().Write("intro.txt", std::vector<std::uint8_t>{'A', 'B', 'C'});
    SetVideoMode(0x13);
    InitScroller();
    // The list's head scrolls by as a blank glyph first. These ten steps, one per column, pass it,
    // so that the next step brings in the first column of A.
    for (int i = 0; i < 10; ++i) ScrollStep();  // the head's space
    for (int g = 0; g < 3; ++g)
      for (int c = 0; c < 10; ++c) {
        // Each step puts one new glyph column at the right edge of the strip, column 319, so it
        // must be compared before the next step moves it on.
        ScrollStep();
        for (int r = 0; r < 9; ++r)
          ASSERT_EQ(Scroller.scrollStrip[r][319], sheet.pixels[r * 270 + g * 10 + c])
              << g << " " << c << " " << r;
      }
  }
}

}  // namespace
}  // namespace qex::introtool
