#pragma once
// The renderer of the default pictures: a geometric stroke font drawn through signed distances,
// and a canvas that turns background, lettering, outline and shadow into palette indices from
// colour ramps, so that every edge is anti-aliased by an entry that blends its two sides. Only
// + - * / and sqrt are used on doubles, so the pixels are the same on every host. Any thread.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "assets/pictures/picture.h"

namespace qex::assets {

// A colour in DAC units, 0 to 63 per component (fractions allowed until an entry is rounded).
struct Rgb {
  double r = 0, g = 0, b = 0;
};
struct GradientStop {
  double at = 0;  // 0 to 1, ascending
  Rgb colour;
};
using Gradient = std::vector<GradientStop>;
Rgb Sample(const Gradient& gradient, double t);
Rgb Mix(const Rgb& a, const Rgb& b, double t);

// How a line of lettering is shaped: cap height in pixels, stroke width and letter gap as
// fractions of the cap height, and a slant (x moves right by slant x height at the top).
struct TextStyle {
  double capHeight = 40;
  double stroke = 0.2;
  double gap = 0.2;
  double slant = 0;
};
// The width in pixels of a line of text (letters A to Z, digits, space, . , - ! ' /).
double TextWidth(std::string_view text, const TextStyle& style);

// The palette layout of a canvas, from its first index on:
//   background ramp (backgroundEntries), the dark colour (outline and shadow), the lettering ramp
//   (32 levels from the top of the capitals to the baseline), the lettering against the dark
//   colour at 1/4, 1/2, 3/4 (32 x 3), the dark colour against 16 background levels at 1/4, 1/2,
//   3/4 (48), the small text colour against the dark colour (3) and solid (1), and 3 star colours.
struct CanvasColours {
  Gradient background;  // by background level 0 to 1
  Gradient lettering;   // by height in the capitals, 0 top to 1 baseline
  Rgb dark;
  Rgb smallText;
  std::array<Rgb, 3> stars;
};

class Canvas {
 public:
  // A canvas of width x height pixels whose entries start at firstIndex; backgroundEntries
  // background levels (the layout above must fit in 256 entries).
  Canvas(int width, int height, int firstIndex, int backgroundEntries, CanvasColours colours);

  int EntriesUsed() const;
  // Background level 0 to 1 of every pixel (ordered dithering between neighbouring entries).
  template <typename F>
  void FillBackground(F level) {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) background_[Index(x, y)] = level(x, y);
  }
  // A star: brightness 0 to 2 chooses one of the three star colours.
  void Star(int x, int y, int brightness);
  // Large lettering with the ramp, a dark outline and a dark drop shadow; left is the left edge
  // of the first letter, top the top of the capitals (both in pixels).
  void BigText(std::string_view text, double left, double top, const TextStyle& style,
               double outline, int shadowX, int shadowY);
  void BigTextCentred(std::string_view text, double top, const TextStyle& style, double outline,
                      int shadowX, int shadowY);
  // Small lettering in the small text colour with a thin dark outline and a 1-pixel shadow.
  void SmallTextCentred(std::string_view text, double top, const TextStyle& style);

  // The palette indices and the palette; entries below firstIndex are left black.
  Picture Compose() const;

 private:
  int Index(int x, int y) const { return y * width_ + x; }
  void DrawText(std::string_view text, double left, double top, const TextStyle& style,
                std::vector<double>* field, bool lettering);

  int width_;
  int height_;
  int first_;
  int backgroundEntries_;
  CanvasColours colours_;
  std::vector<double> background_;
  std::vector<int> stars_;  // -1 none
  std::vector<double> big_;
  std::vector<double> small_;
  std::vector<double> height_in_caps_;  // lettering ramp position of each pixel near big text
  double bigOutline_ = 2, smallOutline_ = 0.8;
  int bigShadowX_ = 3, bigShadowY_ = 3;
};

// Palette indices in a canvas: ramp positions are clamped to their ranges.
struct CanvasLayout {
  int background, dark, lettering, letteringEdges, darkEdges, smallEdges, smallSolid, stars, end;
};
CanvasLayout LayoutOf(int firstIndex, int backgroundEntries);

}  // namespace qex::assets
