#include "assets/pictures/art.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "assets/pictures/render.h"

namespace qex::assets {

namespace {

// A small fixed-seed generator for star positions: the same stars on every run.
class StarDice {
 public:
  explicit StarDice(std::uint32_t seed) : state_(seed) {}
  int Next(int n) {
    state_ = state_ * 1'664'525u + 1'013'904'223u;
    return static_cast<int>((state_ >> 8) % static_cast<std::uint32_t>(n));
  }

 private:
  std::uint32_t state_;
};

void ScatterStars(Canvas* canvas, std::uint32_t seed, int count, int width, int maxY) {
  StarDice dice(seed);
  for (int i = 0; i < count; ++i) {
    const int x = dice.Next(width);
    const int y = dice.Next(maxY);
    const int roll = dice.Next(16);
    canvas->Star(x, y, roll < 10 ? 0 : roll < 15 ? 1 : 2);
  }
}

// Chrome as it was drawn in 1994: sky above the horizon line, warm ground below it.
Gradient ChromeLettering(Rgb skyTop, Rgb skyLow, Rgb groundDark, Rgb groundLow) {
  return {{0.0, skyTop}, {0.44, skyLow}, {0.5, {63, 63, 63}}, {0.52, groundDark}, {1.0, groundLow}};
}

constexpr std::array<Rgb, 3> kStars = {Rgb{22, 22, 30}, Rgb{42, 42, 50}, Rgb{63, 63, 63}};

}  // namespace

Picture GroupTitleCard() {
  CanvasColours colours;
  colours.background = {
      {0.0, {0, 0, 3}}, {0.45, {5, 2, 16}}, {0.75, {20, 4, 26}}, {1.0, {46, 14, 30}}};
  colours.lettering = ChromeLettering({8, 16, 40}, {46, 54, 63}, {22, 9, 2}, {63, 50, 18});
  colours.dark = {1, 0, 4};
  colours.smallText = {56, 56, 63};
  colours.stars = kStars;
  Canvas canvas(320, 200, 0, 64, colours);
  canvas.FillBackground([](int x, int y) {
    const double v = y / 199.0;
    const double dx = (x - 160) / 160.0;
    // The sky deepens towards the bottom, with a glow rising behind the letters.
    return v * v * 0.85 + 0.15 * (1 - dx * dx) * v;
  });
  ScatterStars(&canvas, 0x51E7u, 90, 320, 120);
  TextStyle big{96, 0.23, 0.14, 0.14};
  canvas.BigTextCentred("QEX", 38, big, 2.5, 5, 5);
  TextStyle small{9, 0.22, 0.6, 0};
  canvas.SmallTextCentred("FROSTMOOT 1994", 166, small);
  return canvas.Compose();
}

Picture PresentsTitleCard() {
  CanvasColours colours;
  colours.background = {
      {0.0, {0, 0, 0}}, {0.5, {8, 2, 14}}, {0.8, {22, 6, 24}}, {1.0, {40, 20, 36}}};
  colours.lettering = ChromeLettering({30, 16, 4}, {63, 52, 24}, {24, 8, 2}, {63, 40, 10});
  colours.dark = {2, 0, 3};
  colours.smallText = {50, 46, 60};
  colours.stars = kStars;
  Canvas canvas(320, 200, 0, 64, colours);
  canvas.FillBackground([](int, int y) {
    // A dark sky with a bright band low on the card, like a copper bar.
    const double v = y / 199.0;
    const double band = (y - 128) / 6.0;
    return v * 0.55 + 0.45 / (1 + band * band);
  });
  ScatterStars(&canvas, 0x2B0Bu, 60, 320, 110);
  TextStyle big{38, 0.22, 0.2, 0.12};
  canvas.BigTextCentred("PRESENTS", 72, big, 2, 3, 3);
  return canvas.Compose();
}

Picture IntroTitleCard() {
  CanvasColours colours;
  // Entry 0 is black: the curtain wipe that follows this card draws in colour 0.
  colours.background = {
      {0.0, {0, 0, 0}}, {0.4, {0, 6, 18}}, {0.75, {4, 20, 36}}, {1.0, {24, 44, 54}}};
  colours.lettering = ChromeLettering({10, 24, 44}, {50, 60, 63}, {4, 14, 30}, {36, 56, 63});
  colours.dark = {0, 1, 6};
  colours.smallText = {50, 60, 63};
  colours.stars = kStars;
  Canvas canvas(320, 200, 0, 64, colours);
  canvas.FillBackground([](int x, int y) {
    // Northern light: a bright wave across the lower sky.
    const double v = y / 199.0;
    const double u = x / 319.0;
    const double wave = 0.62 + 0.08 * (4 * u * (1 - u)) - 0.05 * u;
    const double d = (v - wave) / 0.12;
    return v * 0.5 + 0.45 / (1 + d * d);
  });
  ScatterStars(&canvas, 0x1CEu, 80, 320, 100);
  TextStyle big{34, 0.22, 0.16, 0.12};
  canvas.BigTextCentred("FROSTBYTE", 64, big, 2, 3, 3);
  TextStyle small{9, 0.22, 0.5, 0};
  canvas.SmallTextCentred("THE FIRST EDITION", 118, small);
  return canvas.Compose();
}

namespace {

// The scroller's letters, 8 x 8 on their 10 x 9 cells (a column and a row stay free for the
// shadow and the gap to the next letter).
constexpr std::array<std::array<const char*, 8>, 26> kLetters = {{
    {".######.", "##....##", "##....##", "##....##", "########", "##....##", "##....##",
     "##....##"},
    {"#######.", "##....##", "##....##", "#######.", "##....##", "##....##", "##....##",
     "#######."},
    {".######.", "##....##", "##......", "##......", "##......", "##......", "##....##",
     ".######."},
    {"#######.", "##....##", "##....##", "##....##", "##....##", "##....##", "##....##",
     "#######."},
    {"########", "##......", "##......", "######..", "##......", "##......", "##......",
     "########"},
    {"########", "##......", "##......", "######..", "##......", "##......", "##......",
     "##......"},
    {".######.", "##....##", "##......", "##......", "##..####", "##....##", "##....##",
     ".######."},
    {"##....##", "##....##", "##....##", "########", "##....##", "##....##", "##....##",
     "##....##"},
    {".######.", "...##...", "...##...", "...##...", "...##...", "...##...", "...##...",
     ".######."},
    {".....###", "......##", "......##", "......##", "......##", "##....##", "##....##",
     ".######."},
    {"##....##", "##...##.", "##..##..", "#####...", "##..##..", "##...##.", "##....##",
     "##....##"},
    {"##......", "##......", "##......", "##......", "##......", "##......", "##......",
     "########"},
    {"##....##", "###..###", "########", "##.##.##", "##....##", "##....##", "##....##",
     "##....##"},
    {"##....##", "###...##", "####..##", "##.##.##", "##..####", "##...###", "##....##",
     "##....##"},
    {".######.", "##....##", "##....##", "##....##", "##....##", "##....##", "##....##",
     ".######."},
    {"#######.", "##....##", "##....##", "##....##", "#######.", "##......", "##......",
     "##......"},
    {".######.", "##....##", "##....##", "##....##", "##....##", "##..#.##", "##...##.",
     ".####.##"},
    {"#######.", "##....##", "##....##", "##....##", "#######.", "##..##..", "##...##.",
     "##....##"},
    {".######.", "##....##", "##......", ".######.", "......##", "......##", "##....##",
     ".######."},
    {"########", "...##...", "...##...", "...##...", "...##...", "...##...", "...##...",
     "...##..."},
    {"##....##", "##....##", "##....##", "##....##", "##....##", "##....##", "##....##",
     ".######."},
    {"##....##", "##....##", "##....##", "##....##", "##....##", ".##..##.", "..####..",
     "...##..."},
    {"##....##", "##....##", "##....##", "##....##", "##.##.##", "########", "###..###",
     "##....##"},
    {"##....##", "##....##", ".##..##.", "..####..", "..####..", ".##..##.", "##....##",
     "##....##"},
    {"##....##", "##....##", ".##..##.", "..####..", "...##...", "...##...", "...##...",
     "...##..."},
    {"########", ".....##.", "....##..", "...##...", "..##....", ".##.....", "##......",
     "########"},
}};

// Font colours in the credits palette: the shadow at 11, and one colour per letter row, chrome
// again (sky, the white horizon highlight at 15, warm ground).
constexpr std::uint8_t kFontShadow = 11;
constexpr std::array<std::uint8_t, 8> kFontRowColours = {16, 15, 17, 18, 19, 20, 21, 22};
constexpr std::array<Rgb, 13> kFontColours = {
    Rgb{3, 3, 10},                                      // 11: shadow
    Rgb{16, 16, 24},                                    // 12 to 14: greys, not used by the letters
    Rgb{32, 32, 40}, Rgb{48, 48, 54}, Rgb{63, 63, 63},  // 15: white, the drifting pixels' colour
    Rgb{30, 44, 63},                                    // 16: row 0
    Rgb{44, 54, 63},                                    // 17: row 2
    Rgb{24, 34, 58},                                    // 18: row 3
    Rgb{40, 18, 4},                                     // 19: row 4, below the horizon
    Rgb{54, 32, 8},                                     // 20
    Rgb{62, 46, 16},                                    // 21
    Rgb{63, 58, 34},                                    // 22
};

// One glyph cell (10 x 9) of a letter, or of the space for anything else.
std::array<std::uint8_t, 90> GlyphCell(char c) {
  std::array<std::uint8_t, 90> cell{};
  if (c < 'A' || c > 'Z') return cell;
  const auto& rows = kLetters[c - 'A'];
  auto body = [&](int r, int col) {
    return r >= 0 && col >= 0 && r < 8 && col < 8 && rows[r][col] == '#';
  };
  for (int r = 0; r < 9; ++r)
    for (int col = 0; col < 10; ++col) {
      if (body(r, col))
        cell[r * 10 + col] = kFontRowColours[r];
      else if (body(r - 1, col - 1))
        cell[r * 10 + col] = kFontShadow;
    }
  return cell;
}

}  // namespace

Picture ScrollerFontSheet() {
  Picture sheet;
  sheet.width = kFontSheetWidth;
  sheet.height = kGlyphHeight;
  sheet.pixels.assign(static_cast<std::size_t>(sheet.width) * sheet.height, 0);
  sheet.palette = CreditsPicture().palette;
  for (int g = 0; g < kFontGlyphs; ++g) {
    const auto cell = GlyphCell(g < 26 ? static_cast<char>('A' + g) : ' ');
    for (int r = 0; r < kGlyphHeight; ++r)
      for (int c = 0; c < kGlyphWidth; ++c)
        sheet.pixels[r * kFontSheetWidth + g * kGlyphWidth + c] = cell[r * 10 + c];
  }
  return sheet;
}

Picture CreditsPicture() {
  constexpr int kRows = 159;
  constexpr int kBandRows = 45;
  constexpr int kFirstLogoIndex = 32;
  CanvasColours colours;
  colours.background = {
      {0.0, {0, 0, 6}}, {0.5, {4, 6, 22}}, {0.8, {14, 22, 44}}, {1.0, {40, 50, 63}}};
  colours.lettering = ChromeLettering({10, 20, 44}, {46, 56, 63}, {22, 9, 2}, {63, 50, 18});
  colours.dark = {0, 0, 2};
  colours.smallText = {56, 56, 63};
  colours.stars = kStars;
  Canvas canvas(kScxWidth, kRows, kFirstLogoIndex, 32, colours);
  canvas.FillBackground([](int, int y) {
    // A plate with bright rims: the band sways as a flag with the logo on it.
    if (y <= 1 || (y >= kBandRows - 2 && y < kBandRows)) return 1.0;
    if (y == 2 || y == kBandRows - 3) return 0.7;
    return 0.12 + 0.3 * y / kBandRows;
  });
  TextStyle logo{30, 0.24, 0.16, 0.14};
  canvas.BigTextCentred("QEX", 7, logo, 1.5, 2, 2);
  Picture picture = canvas.Compose();

  // Only the band and the scroller line are ever shown; the rest of the picture is black.
  for (int y = kBandRows; y < kRows; ++y)
    for (int x = 0; x < kScxWidth; ++x) picture.pixels[y * kScxWidth + x] = 0;
  for (int i = 0; i < kFirstLogoIndex * 3; ++i) picture.palette[i] = 0;
  for (std::size_t i = 0; i < kFontColours.size(); ++i) {
    picture.palette[(11 + i) * 3] = static_cast<std::uint8_t>(kFontColours[i].r);
    picture.palette[(11 + i) * 3 + 1] = static_cast<std::uint8_t>(kFontColours[i].g);
    picture.palette[(11 + i) * 3 + 2] = static_cast<std::uint8_t>(kFontColours[i].b);
  }
  // Rows 150 to 158 are where the scroller starts: the line is already running when the scene
  // opens, its first words at the picture's right edge.
  constexpr std::string_view kOpening = "WELCOME TO";
  const int left = kScxWidth - 1 - static_cast<int>(kOpening.size()) * kGlyphWidth;
  for (std::size_t k = 0; k < kOpening.size(); ++k) {
    const auto cell = GlyphCell(kOpening[k]);
    for (int r = 0; r < kGlyphHeight; ++r)
      for (int c = 0; c < kGlyphWidth; ++c)
        picture.pixels[(150 + r) * kScxWidth + left + static_cast<int>(k) * kGlyphWidth + c] =
            cell[r * 10 + c];
  }
  return picture;
}

std::string ScrollerText() {
  // Read one byte a character, line ends included: the text is one line of capitals and spaces.
  constexpr std::string_view kParts[] = {
      "FROSTBYTE      THE FIRST EDITION OF THE QEX INTRO FOR FROSTMOOT NINETEEN NINETY FOUR",
      "      MADE IN THREE DAYS AND THREE NIGHTS WITH FAR TOO LITTLE SLEEP AND FAR TOO MUCH "
      "COFFEE",
      "      EVERY PIXEL AND EVERY NOTE YOU SEE AND HEAR WAS WRITTEN AS CODE      THE TITLES "
      "ARE DRAWN BY A LITTLE VECTOR FONT      THE TUNE IS PLAYED BY THE GRAVIS ULTRASOUND "
      "STRAIGHT FROM ITS OWN MEMORY",
      "      CREDITS      CODE BY FROSTFIRE      GRAPHICS BY PIXELWITCH      MUSIC BY KEYFROST     "
      " "
      "SUPPORT AND COLD PIZZA BY THE WHOLE QEX CREW",
      "      GREETINGS FLY OUT TO      NORDLYS      POLARBYTE      COPPERHEADS      ICEBOX      "
      "MIDNIGHT MIRAGE      SNOWCRASH      AURORA DESIGN      BLUE VIOLET      THE GRID "
      "RUNNERS      AND EVERYONE WHO CAME TO THE PARTY",
      "      SPECIAL THANKS TO THE ORGANISERS FOR THE POWER THE TABLES AND THE MUSIC AT FOUR "
      "IN THE MORNING",
      "      LOOK OUT FOR THE SECOND EDITION      MADE IN QUIET SURROUNDINGS AND A NICE "
      "ATMOSPHERE      UNTIL THEN      KEEP THE SCENE ALIVE      PRESS ANY KEY TO LEAVE      "
      "THE TEXT STARTS AGAIN      ",
  };
  std::string text;
  for (std::string_view part : kParts) text += part;
  return text;
}

}  // namespace qex::assets
