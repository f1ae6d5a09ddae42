// introtool as a command: files in and out, refusals with a reason and no half-written output.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "host/files/png_file.h"
#include "support/test_machine.h"
#include "tools/introtool/files.h"
#include "tools/introtool/formats.h"

namespace qex::introtool {
namespace {

// Runs the built binary with `args` behind it and returns its exit code and output. `args` is
// taken by value, so putting the program's path in front leaves the caller's list as it was, and
// an empty list runs the tool with no arguments.
test::ProcessResult Tool(std::vector<std::string> args) {
  args.insert(args.begin(), QEX_INTROTOOL_BINARY);
  return test::RunProcess(args);
}

// A file that cannot be opened reads as an empty vector, not as an error, so a comparison with
// expected bytes also fails when the file is gone.
std::vector<std::uint8_t> Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Writes runs of three equal pixels, counting up through the colours: pixels 27 to 29 are colour
// 9, pixels 30 to 32 would be 10 and become 11. `colours` must therefore not be 11, where index 11
// would lie past the palette, and must not exceed 256, since an index is one byte.
void WriteIndexed(const std::filesystem::path& path, int width, int height, int colours) {
  host::IndexedImage image;
  image.width = width;
  image.height = height;
  // Colour 10 never appears, so that the same picture also makes a font sheet.
  for (int i = 0; i < width * height; ++i) {
    const int colour = (i / 3) % colours;
    image.pixels.push_back(static_cast<std::uint8_t>(colour == 10 ? 11 : colour));
  }
  // The blue component wraps at 256: entry 100 gets 300 - 256 = 44.
  for (int i = 0; i < colours; ++i)
    image.palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                             static_cast<std::uint8_t>(i * 3)});
  std::string error;
  // A failed ASSERT leaves this helper but not the test that called it, which runs on without the
  // file.
  ASSERT_TRUE(host::WriteIndexedPng(path, image, &error)) << error;
}

// An RGB PNG, which the tool must refuse.
void WriteRgb(const std::filesystem::path& path, int width, int height) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // One row of mid-grey, three bytes a pixel, serves for the whole picture: the colour type is
  // what the tests need, not the content.
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3, 0x80);
  for (int y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes the file, which must be complete before the tool, a separate process, reads
  // it.
  std::fclose(f);
}

// An indexed PNG of `bits` a pixel as GIMP or optipng write it: the indices packed, the palette
// no longer than the bits reach; pixel (x, y) is colour (x + 3 y) mod 2^bits.
void WritePacked(const std::filesystem::path& path, int width, int height, int bits,
                 bool interlaced) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bits,
               PNG_COLOR_TYPE_PALETTE, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const int colours = 1 << bits;
  std::vector<png_color> palette;
  // Red climbs in steps of four, so dropping its two low bits gives back the index, modulo 64.
  // Green falls from 255, so it stays far from zero in the small palettes.
  for (int i = 0; i < colours; ++i)
    palette.push_back(
        {static_cast<png_byte>((i * 4) & 0xFF), static_cast<png_byte>(255 - i), 0x80});
  png_set_PLTE(png, info, palette.data(), colours);
  png_write_info(png, info);
  png_set_packing(png);  // the rows below hold one index a byte
  std::vector<std::vector<png_byte>> rows(static_cast<std::size_t>(height));
  std::vector<png_bytep> pointers;
  // A row's address is taken after its last push_back, because growing the row may move its bytes.
  // The outer vector has its full size from the start.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      rows[static_cast<std::size_t>(y)].push_back(static_cast<png_byte>((x + 3 * y) % colours));
    pointers.push_back(rows[static_cast<std::size_t>(y)].data());
  }
  // Writing the whole image in one call lets libpng run the seven Adam7 passes itself; with single
  // rows the caller would have to repeat them for each pass.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// GoogleTest builds a new fixture object for each test, so every test has its own `dir` and can
// use fixed file names without meeting another test's files.
class IntroToolCli : public ::testing::Test {
 protected:
  std::filesystem::path Path(const std::string& name) const { return dir.Path() / name; }
  test::TemporaryDirectory dir;
};

TEST_F(IntroToolCli, ReadsIndexedPngsOfEveryBitDepth) {
  for (const int bits : {1, 2, 4, 8}) {
    for (const bool interlaced : {false, true}) {
      SCOPED_TRACE(std::to_string(bits) + (interlaced ? " bits, interlaced" : " bits"));
      // The names are the same in each round, so the files of the round before are still there.
      // The exit codes are asserted so that an old file is not taken for this round's result.
      const auto png = Path("packed.png"), qim = Path("packed.qim"), back = Path("back.png");
      WritePacked(png, 320, 200, bits, interlaced);
      // The paths turn into strings implicitly, which works where a path's native string is
      // std::string, as on POSIX.
      const auto encoded = Tool({"qim-encode", png, qim});
      ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
      ASSERT_EQ(Tool({"qim-decode", qim, back}).exitCode, 0);
      Picture picture;
      std::string error;
      ASSERT_TRUE(ReadPicturePng(back, &picture, &error)) << error;
      const int colours = 1 << bits;
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
          ASSERT_EQ(picture.pixels[static_cast<std::size_t>(y * 320 + x)], (x + 3 * y) % colours)
              << x << "," << y;
      // The palette's entries, narrowed to six bits; those the file lacks are black.
      EXPECT_EQ(picture.palette[3 * (colours - 1)], (((colours - 1) * 4) & 0xFF) >> 2);
      // The last entry's green is 255 - (colours - 1). With 4 bits that is 240, which narrows to
      // 60.
      EXPECT_EQ(picture.palette[3 * (colours - 1) + 1], (256 - colours) >> 2);
      // With 8 bits the file fills all 256 entries, and there is no entry after the last one to
      // look at.
      if (colours < 256) {
        EXPECT_EQ(picture.palette[3 * colours + 1], 0);
      }
    }
  }
  // Fewer bits fit the glyph sheet as well: a 270 x 9 sheet of colours 0 and 1.
  WritePacked(Path("sheet.png"), 270, 9, 1, false);
  const auto font = Tool({"font-encode", Path("sheet.png"), Path("f.bet")});
  EXPECT_EQ(font.exitCode, 0) << font.err;
}

TEST_F(IntroToolCli, PngRoundTripsThroughEveryFormat) {
  struct Case {
    const char* format;
    int width, height;
  };
  // Each format gets a picture of a size it accepts, with 200 colours, so indices well above 4
  // bits have to survive too.
  for (const Case& c : {Case{"qim", 320, 200}, Case{"scx", 159, 159}, Case{"font", 270, 9}}) {
    const std::string f = c.format;
    WriteIndexed(Path(f + ".png"), c.width, c.height, 200);
    const std::string encoded = Path(f + ".bin").string();
    const std::string decoded = Path(f + "-back.png").string();
    auto r = Tool({f + "-encode", Path(f + ".png").string(), encoded});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Tool({f + "-decode", encoded, decoded});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Both pictures go through ReadPicturePng, so both palettes are narrowed the same way.
    // Comparing with the 8-bit values written above would fail on the lost low bits.
    Picture in, back;
    std::string error;
    ASSERT_TRUE(ReadPicturePng(Path(f + ".png"), &in, &error));
    ASSERT_TRUE(ReadPicturePng(decoded, &back, &error));
    EXPECT_EQ(back.pixels, in.pixels) << f;
    if (f != "font") {
      EXPECT_EQ(back.palette, in.palette) << f;
    }
  }
}

TEST_F(IntroToolCli, FontDecodesInThePaletteOfAPicture) {
  WriteIndexed(Path("sheet.png"), 270, 9, 200);
  // Both palettes follow the same formula, so their first 200 entries agree. The picture's 256
  // colours make entries 200 to 255 differ from the sheet's, which is what tells the two palettes
  // apart in the comparison below.
  WriteIndexed(Path("pic.png"), 159, 10, 256);
  ASSERT_EQ(Tool({"font-encode", Path("sheet.png"), Path("f.bet")}).exitCode, 0);
  ASSERT_EQ(Tool({"scx-encode", Path("pic.png"), Path("p.scx")}).exitCode, 0);
  // The optional third argument names the picture whose palette the decoded sheet takes.
  const auto r = Tool({"font-decode", Path("f.bet"), Path("back.png"), Path("p.scx")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Picture pic, back;
  std::string error;
  ASSERT_TRUE(ReadPicturePng(Path("pic.png"), &pic, &error));
  ASSERT_TRUE(ReadPicturePng(Path("back.png"), &back, &error));
  EXPECT_EQ(back.palette, pic.palette);
}

TEST_F(IntroToolCli, RefusesBadInputWithOneLineAndWritesNothing) {
  WriteRgb(Path("rgb.png"), 320, 200);
  WriteIndexed(Path("small.png"), 100, 100, 16);
  std::ofstream(Path("junk.bin"), std::ios::binary) << "not a picture at all";
  WriteIndexed(Path("good.png"), 320, 200, 16);
  ASSERT_EQ(Tool({"qim-encode", Path("good.png"), Path("good.qim")}).exitCode, 0);
  const auto png = Slurp(Path("good.png"));
  // The first half of a valid PNG: its signature and header are intact, so the fault shows up
  // later in the file.
  std::ofstream(Path("cut.png"), std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()),
             static_cast<std::streamsize>(png.size() / 2));
  // Nothing reads from this pipe, and a plain open for writing would wait for a reader, so the
  // tool has to refuse it without such an open.
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  // The commands cover wrong colour type, wrong size, missing, foreign and truncated input, a
  // directory as input, and too few or too many arguments. make-assets gets a path beneath a
  // regular file, where no directory can be created.
  const std::vector<std::vector<std::string>> commands = {
      {"qim-encode", Path("rgb.png"), Path("out")},
      {"qim-encode", Path("small.png"), Path("out")},
      {"qim-encode", Path("missing.png"), Path("out")},
      {"qim-encode", Path("junk.bin"), Path("out")},
      {"scx-encode", Path("small.png"), Path("out")},
      {"font-encode", Path("rgb.png"), Path("out")},
      {"qim-decode", Path("junk.bin"), Path("out")},
      {"scx-decode", Path("junk.bin"), Path("out")},
      {"font-decode", Path("junk.bin"), Path("out")},
      {"font-decode", Path("junk.bin"), Path("out"), Path("junk.bin")},
      {"qim-decode", dir.Path(), Path("out")},
      {"qim-encode", Path("cut.png"), Path("out")},
      {"font-encode", Path("cut.png"), Path("out")},
      {"qim-encode", Path("small.png")},
      {"qim-decode", Path("good.qim"), Path("out"), Path("extra")},
      {"make-assets", Path("junk.bin") / "data"},
      {"no-such-command"},
      {},
      // A pipe is not replaced by the written file.
      {"qim-decode", Path("good.qim"), Path("pipe")},
      {"qim-encode", Path("good.png"), Path("pipe")},
  };
  for (const auto& command : commands) {
    // The empty command has no first word to show, and indexing it would be undefined.
    const std::string shown = command.empty() ? "(nothing)" : command[0];
    const auto r = Tool(command);
    EXPECT_NE(r.exitCode, 0) << shown;
    // rfind with position 0 can match at the start alone, so this tests for a prefix.
    EXPECT_EQ(r.err.rfind("introtool: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    // `out` is shared by the commands and not removed in between, so the first command to leave it
    // behind also makes the later ones fail.
    EXPECT_FALSE(std::filesystem::exists(Path("out"))) << shown;
    EXPECT_TRUE(std::filesystem::is_fifo(Path("pipe"))) << shown;
  }
  // A refused encode leaves an existing output as it was.
  std::ofstream(Path("keep.qim"), std::ios::binary) << "old";
  EXPECT_NE(Tool({"qim-encode", Path("rgb.png"), Path("keep.qim")}).exitCode, 0);
  EXPECT_EQ(Slurp(Path("keep.qim")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  // Only the output itself remains: no temporary files.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
    entries += !e.is_directory();
  // The eight are rgb.png, small.png, junk.bin, good.png, good.qim, cut.png, pipe and keep.qim. A
  // test that adds an input file here must raise the number.
  EXPECT_EQ(entries, 8);
}

TEST_F(IntroToolCli, ScxDecodeChecksOurSignatureAndSaysWhenThereIsNone) {
  WriteIndexed(Path("pic.png"), 159, 40, 16);
  ASSERT_EQ(Tool({"scx-encode", Path("pic.png"), Path("signed.scx")}).exitCode, 0);
  // The variants below are copies of this valid file with one thing changed, so each message can
  // be traced to that change. The picture has 159 x 40 = 6,360 pixels, a byte each.
  const auto scx = Slurp(Path("signed.scx"));
  auto write = [&](const std::string& name, std::vector<std::uint8_t> bytes) {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  };
  auto unsigned_ = scx;
  std::fill_n(unsigned_.begin(), 10, 0);  // a header that is not ours: read all the same
  write("unsigned.scx", unsigned_);
  // One row short: 6,360 - 159 = 6,201 bytes of pixels remain, the figure the message must give.
  write("cut.scx", {scx.begin(), scx.end() - 159});
  auto wide = scx;
  // Byte 4 belongs to the width in the header; 160 is one more than the format's 159.
  wide[4] = 160;
  write("wide.scx", wide);
  auto longer = scx;
  // One row too many, with the header still saying 40.
  longer.insert(longer.end(), 159, 0);
  write("longer.scx", longer);
  std::vector<std::uint8_t> module(2000, 0);
  // A MOD file carries its four-character tag at offset 1080; the rest of this one is zeros.
  std::copy_n("M.K.", 4, module.begin() + 1080);
  write("song.mod", module);
  WriteIndexed(Path("full.png"), 320, 200, 16);
  ASSERT_EQ(Tool({"qim-encode", Path("full.png"), Path("pic.qim")}).exitCode, 0);
  const struct {
    const char* file;
    int exitCode;
    const char* says;  // on standard error; empty: nothing
  } cases[] = {
      {"signed.scx", 0, ""},
      {"unsigned.scx", 0, "has no SCX signature; read as an SCX picture all the same"},
      {"cut.scx", 1,
       "the file ends after 6,201 bytes of pixels, of the 6,360 that the header's 40 "
       "rows take"},
      {"longer.scx", 1, "more than the 6,360 that the header's 40 rows take"},
      {"wide.scx", 1, "the SCX header gives a width of 160 pixels, not 159"},
      {"pic.qim", 1, "this is a QIM picture, not an SCX picture"},
      {"pic.png", 1, "this is a PNG file, not an SCX picture"},
      {"song.mod", 1, "this is a MOD module, not an SCX picture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto r = Tool({"scx-decode", Path(c.file), Path("out.png")});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (*c.says == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      // A message is required on success as well: unsigned.scx exits with 0 but still has to print
      // its one line.
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // A picture is written exactly when the exit code is 0, so the warning for unsigned.scx must
    // not cost the output.
    EXPECT_EQ(std::filesystem::exists(Path("out.png")), c.exitCode == 0);
    // Removed so that the next case is judged by its own output. Where nothing was written, remove
    // just returns false.
    std::filesystem::remove(Path("out.png"));
  }
}

TEST_F(IntroToolCli, AnEmptyOutputNameIsRefusedAsSuch) {
  // The inputs are valid, which leaves the empty output name as the reason to refuse.
  WriteIndexed(Path("good.png"), 320, 200, 16);
  ASSERT_EQ(Tool({"qim-encode", Path("good.png"), Path("good.qim")}).exitCode, 0);
  const std::vector<std::vector<std::string>> commands = {
      {"qim-encode", Path("good.png"), ""},
      {"qim-decode", Path("good.qim"), ""},
      {"make-assets", ""},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> args = command;
    // Tool() sets no working directory, so the command line is put together here instead.
    args.insert(args.begin(), QEX_INTROTOOL_BINARY);
    // Run in the directory, where a temporary file beside an empty name would land.
    const auto r = test::RunProcess(args, {dir.Path(), {}});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.err.rfind("introtool: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("name is empty"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
      names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    // The full list is compared, so any stray entry fails the test, whatever its name and whether
    // it is a file or a directory.
    EXPECT_EQ(names, (std::vector<std::string>{"good.png", "good.qim"}));
  }
}

}  // namespace
}  // namespace qex::introtool
