// The default data files: made the same on every run, and read by the intro's own loaders.
#include "tools/introtool/assets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "pictures/qim.h"
#include "pictures/scx.h"
#include "platform/video.h"
#include "scenes/credits_scroller.h"
#include "support/test_machine.h"
#include "tools/introtool/formats.h"

namespace qex::introtool {
namespace {

// Reads in binary, so no byte is altered on the way. The std::map keeps the names sorted, which
// the exact list of names in the first test relies on.
std::map<std::string, std::vector<std::uint8_t>> FilesIn(const std::filesystem::path& dir) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
  }
  return files;
}

// The files are built once per test process, in a function-local static, and later calls return
// the same vector. References handed out by Asset therefore stay valid for the whole run. A failed
// build is reported by the test that makes the first call; later tests just see whatever was
// built.
const std::vector<AssetFile>& DefaultAssets() {
  static const std::vector<AssetFile> files = [] {
    std::vector<AssetFile> built;
    std::string error;
    EXPECT_TRUE(BuildDefaultAssets(&built, &error)) << error;
    return built;
  }();
  return files;
}

// A missing name is a non-fatal failure: the caller goes on with an empty vector, which is static
// so that the returned reference stays valid.
const std::vector<std::uint8_t>& Asset(const std::string& name) {
  for (const AssetFile& f : DefaultAssets())
    if (f.name == name) return f.bytes;
  static const std::vector<std::uint8_t> none;
  ADD_FAILURE() << "no " << name;
  return none;
}

TEST(DefaultAssets, MakeAssetsWritesTheSameFilesOnEveryRun) {
  test::TemporaryDirectory a, b;
  for (const auto* dir : {&a, &b}) {
    // Each directory gets its own process, so state left over from one run can't make the second
    // one match. The "data" directory isn't created here, so the tool has to make it.
    const auto r = test::RunProcess({QEX_INTROTOOL_BINARY, "make-assets", dir->Path() / "data"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  const auto first = FilesIn(a.Path() / "data");
  EXPECT_EQ(first, FilesIn(b.Path() / "data"));
  std::vector<std::string> names;
  for (const auto& [name, bytes] : first) names.push_back(name);
  // The names come out in the byte order of the map's keys: "intro.dat" and "intro.txt" stand
  // before "intro2.qim" because '.' sorts before '2'. A new asset must be added at its sorted
  // place.
  EXPECT_EQ(names, (std::vector<std::string>{"alfa.bet", "credits.scx", "intro.dat", "intro.txt",
                                             "intro2.qim", "present.qim", "qex.qim"}));
  // Ties the in-process build to the files the tool wrote, so what the other tests learn from
  // DefaultAssets holds for the files on disk too.
  for (const AssetFile& f : DefaultAssets()) EXPECT_EQ(first.at(f.name), f.bytes) << f.name;
}

TEST(DefaultAssets, TitleCardsOpenAndShowWhatTheyHold) {
  for (const char* name : {"qex.qim", "present.qim", "intro2.qim"}) {
    Picture picture;
    std::string error;
    ASSERT_TRUE(DecodeQim(Asset(name), &picture, &error)) << name << ": " << error;
    test::TestMachine m;
    // The file goes through both readers: DecodeQim fills a Picture, LoadQim draws into the test
    // machine's window and sets its DAC, and the two results must agree.
    m.data().Write(name, Asset(name));
    ASSERT_TRUE(LoadQim(name, VideoWindow())) << name;
    EXPECT_TRUE(std::equal(picture.pixels.begin(), picture.pixels.end(), m.window())) << name;
    EXPECT_TRUE(std::equal(picture.palette.begin(), picture.palette.end(), m.dac().begin()));
    // A picture, not a flat card: well over a hundred colours in use.
    std::set<std::uint8_t> used(picture.pixels.begin(), picture.pixels.end());
    EXPECT_GT(used.size(), 150u) << name;
  }
}

TEST(DefaultAssets, CreditsPictureFontAndTextFitTheScene) {
  Picture picture;
  std::string error;
  ASSERT_TRUE(DecodeScx(Asset("credits.scx"), &picture, &error)) << error;
  ASSERT_EQ(picture.height, 159);
  // The palette is a flat array of three bytes per colour, so entry(15) reads bytes 45, 46 and 47.
  const auto entry = [&](int i) {
    return std::array<int, 3>{picture.palette[i * 3], picture.palette[i * 3 + 1],
                              picture.palette[i * 3 + 2]};
  };
  EXPECT_EQ(entry(0), (std::array<int, 3>{0, 0, 0}));      // the cleared screen around the band
  EXPECT_EQ(entry(15), (std::array<int, 3>{63, 63, 63}));  // the drifting pixels
  // The band (rows 0 to 44) is drawn across its whole width; rows 150 to 158 hold a start for
  // the scroller in the font's colours.
  for (int y = 0; y < 45; ++y)
    for (int x = 0; x < 159; ++x) ASSERT_NE(picture.pixels[y * 159 + x], 0) << x << "," << y;
  int lineColours = 0;
  for (int y = 150; y < 159; ++y)
    for (int x = 0; x < 159; ++x) {
      const std::uint8_t v = picture.pixels[y * 159 + x];
      ASSERT_TRUE(v == 0 || v >= 11) << int(v);
      lineColours += v != 0;
    }
  // The nine rows hold 9 * 159 = 1,431 pixels; more than 200 must be lit, so an empty line can't
  // pass.
  EXPECT_GT(lineColours, 200);

  Picture sheet;
  // The font file holds no palette, so the credits picture's palette is passed in.
  ASSERT_TRUE(DecodeFont(Asset("alfa.bet"), picture.palette, &sheet, &error)) << error;
  ASSERT_EQ(Asset("alfa.bet").size(), 2'430u);
  std::set<std::uint8_t> colours;
  for (int g = 0; g < 27; ++g) {
    int lit = 0;
    for (int r = 0; r < 9; ++r)
      for (int c = 0; c < 10; ++c) {
        // The glyphs stand side by side on a sheet 270 pixels wide: glyph g starts at column g *
        // 10, and the last pixel of glyph 26 is 8 * 270 + 260 + 9 = 2,429.
        const std::uint8_t v = sheet.pixels[r * 270 + g * 10 + c];
        ASSERT_TRUE(v == 0 || (v >= 11 && v < 32)) << "glyph " << g << ": " << int(v);
        lit += v != 0;
        if (v != 0) colours.insert(v);
      }
    if (g < 26)
      EXPECT_GT(lit, 20) << "letter " << char('A' + g);
    else
      EXPECT_EQ(lit, 0) << "space";
  }
  EXPECT_GE(colours.size(), 5u);  // shaded in several colours

  const auto& text = Asset("intro.txt");
  ASSERT_GT(text.size(), 500u);
  // The font has 27 glyphs, A to Z and the space, so the text may hold no other character, not
  // even a line break.
  for (std::uint8_t ch : text) ASSERT_TRUE(ch == ' ' || (ch >= 'A' && ch <= 'Z')) << int(ch);

  // The scene's own loaders take all three files as they are.
  test::TestMachine m;
  m.data().Write("credits.scx", Asset("credits.scx"));
  m.data().Write("alfa.bet", Asset("alfa.bet"));
  m.data().Write("intro.txt", text);
  SetVideoMode(0x13);
  LoadScx("credits.scx", 0, 0);
  EXPECT_TRUE(
      std::equal(picture.palette.begin(), picture.palette.end(), ScxPicture.scxPalette.begin()));
  // Drawn at 0, 0, the picture's left edge lands on screen column 83. Row 20 lies in the band,
  // where no pixel is 0, so a cleared screen can't match by chance.
  for (int x = 0; x < 159; ++x)
    EXPECT_EQ(m.window()[20 * 320 + 83 + x], picture.pixels[20 * 159 + x]);
  LoadText();
  int ring = 0;
  // The list is circular and its head carries no character of the text, so the walk starts after
  // the head and stops on reaching it again. One node per character is expected.
  for (const TextNode* n = Scroller.textHead->next; n != Scroller.textHead; n = n->next) ++ring;
  EXPECT_EQ(ring, static_cast<int>(text.size()));
}

}  // namespace
}  // namespace qex::introtool
