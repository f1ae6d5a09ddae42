/*
 * Draws text, stars and a gradient background on a canvas and turns them into a picture with a
 * palette. MakeGlyph builds a letter from strokes in units of the cap height, and DrawText
 * measures each nearby pixel's signed distance to it and keeps the smallest in the big or the
 * small text field. Colours come in only at Compose, which turns distances into quarter steps of
 * coverage and picks one palette entry per pixel. The layers' order is fixed there, so a star may
 * be drawn before or after the text. LayoutOf gives the index ranges both for filling the palette
 * and for choosing pixels, so the two agree.
 */
#include "assets/pictures/render.h"

#include <algorithm>
#include <cmath>

namespace qex::assets {

namespace {

// In glyph space x runs right from the letter's left edge and y runs down, from 0 at the cap line
// to 1 at the baseline.
struct Point {
  double x = 0, y = 0;
};
Point operator+(Point a, Point b) {
  return {a.x + b.x, a.y + b.y};
}
Point operator-(Point a, Point b) {
  return {a.x - b.x, a.y - b.y};
}
Point operator*(Point a, double s) {
  return {a.x * s, a.y * s};
}
double Length(Point a) {
  return std::sqrt(a.x * a.x + a.y * a.y);
}

// How a path passes through a vertex: a round joint (the stroke's own half width), a square
// corner (both strokes run on by half the width), or a rounded corner of the font's radius.
enum class Turn { Joint, Square, Round };
struct Vertex {
  Point at;
  Turn turn = Turn::Joint;
};
using Path = std::vector<Vertex>;

// A straight piece of stroke with square ends, and a round joint.
struct Piece {
  // The direction must have length 1: Distance projects on it to split an offset into parts along
  // and across the stroke.
  Point centre, direction;
  double halfLength = 0;
};

struct Glyph {
  double width = 0;
  std::vector<Piece> pieces;
  std::vector<Point> joints;
  // Shared by all pieces and joints of the glyph, so one letter has one stroke width.
  double halfStroke = 0;

  // Signed distance in cap heights (negative inside), cut to the box 0..width x 0..1 so that
  // slanted strokes end flat on the baseline and the cap line.
  double Distance(Point p) const {
    // A glyph without pieces, such as the space, keeps this huge distance and so leaves no mark in
    // the field.
    double d = 1e9;
    for (const Piece& piece : pieces) {
      const Point q = p - piece.centre;
      // The absolute values fold the rectangle into one quarter, so one corner stands for all
      // four. With half length 0.3 and half stroke 0.1, a point at u 0.35, v 0.05 gives dx 0.05,
      // dy -0.05 and distance 0.05; at u 0.2 it gives dx -0.1 and distance -0.05, inside.
      const double u = std::abs(q.x * piece.direction.x + q.y * piece.direction.y);
      const double v = std::abs(q.x * -piece.direction.y + q.y * piece.direction.x);
      const double dx = u - piece.halfLength;
      const double dy = v - halfStroke;
      const double ox = std::max(dx, 0.0);
      const double oy = std::max(dy, 0.0);
      d = std::min(d, std::sqrt(ox * ox + oy * oy) + std::min(std::max(dx, dy), 0.0));
    }
    // The smallest distance is the union of the shapes, so strokes may overlap freely.
    for (const Point& j : joints) d = std::min(d, Length(p - j) - halfStroke);
    const double bx = std::abs(p.x - width / 2) - width / 2;
    const double by = std::abs(p.y - 0.5) - 0.5;
    const double box =
        std::sqrt(std::max(bx, 0.0) * std::max(bx, 0.0) + std::max(by, 0.0) * std::max(by, 0.0)) +
        std::min(std::max(bx, by), 0.0);
    // The larger of two distances is the intersection, which is what cuts off strokes that run
    // past the box.
    return std::max(d, box);
  }
};

// In cap heights: how far from the corner, along each stroke, the curve begins and ends.
constexpr double kCornerRadius = 0.22;

// Adds one path to the glyph in two passes: rounded corners are first replaced by points on a
// curve, then each pair of neighbouring points becomes a piece. The path needs at least one
// vertex, and a rounded vertex must not coincide with a neighbour, as its distances are divisors.
// The glyph's halfStroke must already be set.
void AddPath(const Path& path, bool closed, Glyph* glyph) {
  const double h = glyph->halfStroke;
  // Rounded corners become short pieces along a quadratic curve between the tangent points.
  std::vector<Vertex> points;
  const std::size_t n = path.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Vertex& v = path[i];
    const bool interior = closed || (i > 0 && i + 1 < n);
    // The end of an open path has only one neighbour, so it cannot be rounded and is passed on as
    // it is.
    if (v.turn != Turn::Round || !interior) {
      points.push_back(v);
      continue;
    }
    const Point prev = path[(i + n - 1) % n].at;
    const Point next = path[(i + 1) % n].at;
    const double d1 = Length(prev - v.at);
    const double d2 = Length(next - v.at);
    // Half of each side at most, so that two rounded corners on one side cannot overlap. In an S
    // with stroke 0.24 the upper left side runs from 0.12 to 0.5, 0.38 long, so t is 0.19 and not
    // 0.22.
    const double t = std::min({kCornerRadius, d1 / 2, d2 / 2});
    const Point a = v.at + (prev - v.at) * (t / d1);
    const Point b = v.at + (next - v.at) * (t / d2);
    constexpr int kSteps = 10;
    for (int s = 0; s <= kSteps; ++s) {
      const double f = static_cast<double>(s) / kSteps;
      const Point q = a * ((1 - f) * (1 - f)) + v.at * (2 * f * (1 - f)) + b * (f * f);
      // As joints, the curve's points get discs that fill the small wedges between the short
      // pieces.
      points.push_back({q, Turn::Joint});
    }
  }
  const std::size_t m = points.size();
  const std::size_t segments = closed ? m : m - 1;
  for (std::size_t k = 0; k < segments; ++k) {
    const Vertex& a = points[k];
    const Vertex& b = points[(k + 1) % m];
    const double length = Length(b.at - a.at);
    // Two rounded corners that each take half of their common side meet in one point; that empty
    // segment has no direction and would divide by zero.
    if (length <= 0) continue;
    const Point dir = (b.at - a.at) * (1 / length);
    // Running both strokes on by half the width fills the outer notch of a right-angled corner,
    // which is why a square vertex needs no disc.
    const double extA = a.turn == Turn::Square ? h : 0;
    const double extB = b.turn == Turn::Square ? h : 0;
    const Point start = a.at - dir * extA;
    const Point end = b.at + dir * extB;
    glyph->pieces.push_back({(start + end) * 0.5, dir, (length + extA + extB) / 2});
  }
  for (std::size_t k = 0; k < m; ++k) {
    const bool interior = closed || (k > 0 && k + 1 < m);
    // The ends of an open path get no disc and stay flat.
    if (interior && points[k].turn == Turn::Joint) glyph->joints.push_back(points[k].at);
  }
}

// The font: capitals, digits and a little punctuation on a cap height of 1, strokes centred on
// their paths. Square letters with rounded corners, as the techno lettering of the time.
Glyph MakeGlyph(char c, double stroke) {
  Glyph g;
  // Set before any path is added, because AddPath reads it to lengthen strokes at square corners.
  g.halfStroke = stroke / 2;
  const double h = stroke / 2;
  double w = 0.8;
  if (c == 'M' || c == 'W') w = 1.04;
  if (c >= '0' && c <= '9') w = 0.72;
  // Letters of a single upright stroke are exactly as wide as the stroke, so the box does not trim
  // them.
  if (c == 'I' || c == '.' || c == '!' || c == '\'' || c == ',' || c == ':') w = stroke;
  if (c == '1') w = 0.46;
  if (c == '-' || c == '/') w = 0.5;
  if (c == ' ') w = 0.45;
  g.width = w;
  // Centre lines set in by half a stroke, so that the stroke's outer edge touches the box. With
  // stroke 0.24 and width 0.8, L is 0.12 and R is 0.68.
  const double L = h, R = w - h, T = h, B = 1 - h, M = 0.5, C = w / 2;
  auto J = [](double x, double y) { return Vertex{{x, y}, Turn::Joint}; };
  auto S = [](double x, double y) { return Vertex{{x, y}, Turn::Square}; };
  auto O = [](double x, double y) { return Vertex{{x, y}, Turn::Round}; };
  auto open = [&](Path p) { AddPath(p, false, &g); };
  auto closed = [&](Path p) { AddPath(p, true, &g); };
  switch (c) {
    case 'A':
      open({J(L, 1), O(L, T), O(R, T), J(R, 1)});
      open({J(L, 0.56), J(R, 0.56)});
      break;
    case 'B':
      closed({S(L, T), O(R, T), O(R, B), S(L, B)});
      open({J(L, M), J(R, M)});
      break;
    case 'C':
      open({J(w, T), O(L, T), O(L, B), J(w, B)});
      break;
    case 'D':
      closed({S(L, T), O(R, T), O(R, B), S(L, B)});
      break;
    case 'E':
      open({J(w, T), S(L, T), S(L, B), J(w, B)});
      open({J(L, M), J(w - 0.08, M)});
      break;
    case 'F':
      open({J(w, T), S(L, T), J(L, 1)});
      open({J(L, M), J(w - 0.1, M)});
      break;
    case 'G':
      open({J(w, T), O(L, T), O(L, B), O(R, B), S(R, M), J(C + 0.04, M)});
      break;
    case 'H':
      open({J(L, 0), J(L, 1)});
      open({J(R, 0), J(R, 1)});
      open({J(L, M), J(R, M)});
      break;
    case 'I':
      open({J(h, 0), J(h, 1)});
      break;
    case 'J':
      open({J(R, 0), O(R, B), O(L, B), J(L, 0.62)});
      break;
    case 'K': {
      open({J(L, 0), J(L, 1)});
      const Point a{L, 0.6}, b{w + 0.06, -0.08};
      open({J(a.x, a.y), J(b.x, b.y)});
      // The leg starts on the arm's own centre line, 42 percent of the way up from its end at the
      // stem, so the two always touch.
      const Point mid = a + (b - a) * 0.42;
      open({J(mid.x, mid.y), J(w + 0.06, 1.08)});
      break;
    }
    case 'L':
      open({J(L, 0), S(L, B), J(w, B)});
      break;
    case 'M':
      open({J(L, 1), O(L, T), O(R, T), J(R, 1)});
      open({J(C, T), J(C, 1)});
      break;
    case 'N':
      open({J(L, 1), S(L, T), S(R, B), J(R, 0)});
      break;
    case 'O':
      closed({O(L, T), O(R, T), O(R, B), O(L, B)});
      break;
    case 'P':
      open({J(L, 1), S(L, T), O(R, T), O(R, M + 0.02), J(L, M + 0.02)});
      break;
    case 'Q':
      closed({O(L, T), O(R, T), O(R, B), O(L, B)});
      open({J(w - 0.3, 0.72), J(w + 0.06, 1.1)});
      break;
    case 'R':
      open({J(L, 1), S(L, T), O(R, T), O(R, M + 0.02), J(L, M + 0.02)});
      open({J(C - 0.04, M + 0.02), J(w + 0.05, 1.08)});
      break;
    case 'S':
      open({J(w, T), O(L, T), O(L, M), O(R, M), O(R, B), J(0, B)});
      break;
    case 'T':
      open({J(0, T), J(w, T)});
      open({J(C, T), J(C, 1)});
      break;
    case 'U':
      open({J(L, 0), O(L, B), O(R, B), J(R, 0)});
      break;
    case 'V':
      // The points lie beyond the cap line and the baseline on purpose: Distance cuts the slanted
      // ends flat there. X, Y, K and the slash rely on the same cut.
      open({J(-0.02, -0.12), J(C, 1.1), J(w + 0.02, -0.12)});
      break;
    case 'W':
      open({J(L, 0), O(L, B), O(R, B), J(R, 0)});
      open({J(C, 0.28), J(C, B)});
      break;
    case 'X':
      open({J(-0.06, -0.06), J(w + 0.06, 1.06)});
      open({J(w + 0.06, -0.06), J(-0.06, 1.06)});
      break;
    case 'Y':
      open({J(-0.06, -0.09), J(C, 0.56)});
      open({J(w + 0.06, -0.09), J(C, 0.56)});
      open({J(C, 0.56), J(C, 1)});
      break;
    case 'Z':
      open({J(0, T), S(R, T), S(L, B), J(w, B)});
      break;
    case '0':
      closed({O(L, T), O(R, T), O(R, B), O(L, B)});
      break;
    case '1':
      open({J(0.02, 0.26), S(w - h, T), J(w - h, 1)});
      break;
    case '2':
      open({J(0, T), O(R, T), O(R, M), O(L, M), S(L, B), J(w, B)});
      break;
    case '3':
      open({J(0, T), O(R, T), O(R, B), J(0, B)});
      open({J(C - 0.06, M), J(R, M)});
      break;
    case '4':
      open({J(L, 0), S(L, 0.64), J(w, 0.64)});
      open({J(R - 0.02, 0.3), J(R - 0.02, 1)});
      break;
    case '5':
      open({J(w, T), S(L, T), S(L, M), O(R, M), O(R, B), J(0, B)});
      break;
    case '6':
      open({J(w, T), O(L, T), O(L, B), O(R, B), O(R, M), J(L, M)});
      break;
    case '7':
      open({J(0, T), O(R, T), J(R, 1)});
      break;
    case '8':
      closed({O(L, T), O(R, T), O(R, B), O(L, B)});
      open({J(L, M), J(R, M)});
      break;
    case '9':
      open({J(0, B), O(R, B), O(R, T), O(L, T), O(L, M), J(R, M)});
      break;
    case '.':
      open({J(h, 1 - stroke), J(h, 1)});
      break;
    case ',':
      open({J(h, 1 - stroke), J(h, 1)});
      break;
    case ':':
      open({J(h, 0.3 - h), J(h, 0.3 + h)});
      open({J(h, 1 - stroke), J(h, 1)});
      break;
    case '!':
      open({J(h, 0), J(h, 0.64)});
      open({J(h, 1 - stroke), J(h, 1)});
      break;
    case '\'':
      open({J(h, 0), J(h, 0.3)});
      break;
    case '-':
      open({J(0.04, M), J(w - 0.04, M)});
      break;
    case '/':
      open({J(-0.04, 1.08), J(w + 0.04, -0.08)});
      break;
    default:
      break;  // space, and anything the font does not have
  }
  return g;
}

double Clamp01(double v) {
  return std::min(std::max(v, 0.0), 1.0);
}
// A ramp one pixel wide around the edge: a pixel centre on the edge is half covered, and one half
// a pixel outside is not covered. A distance of 0.25 gives 0.25, which Quarters makes 1.
double Coverage(double distancePx) {
  return Clamp01(0.5 - distancePx);
}
// Coverage in quarters: 0 none, 1 to 3 an edge, 4 solid.
int Quarters(double coverage) {
  return coverage < 0.125   ? 0
         : coverage < 0.375 ? 1
         : coverage < 0.625 ? 2
         : coverage < 0.875 ? 3
                            : 4;
}
// Rounds to the nearest step and limits to the six bits of a DAC component, so 23.5 becomes 24 and
// the cast cannot overflow.
std::uint8_t Dac(double v) {
  return static_cast<std::uint8_t>(std::min(63.0, std::max(0.0, std::floor(v + 0.5))));
}

constexpr int kLetteringLevels = 32;
// Edges against the background use 16 background shades, not all of them: with 64 background
// entries that takes 48 palette entries where three for each would take 192.
constexpr int kDarkEdgeLevels = 16;
// A 4 x 4 ordered-dither threshold, (k + 0.5) / 16.
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

}  // namespace

// Does not limit t; 0 gives a and 1 gives b.
Rgb Mix(const Rgb& a, const Rgb& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Expects the stops in rising order of position, since the first stop at or past t ends the
// search. Outside the stops the end colours hold. Between stops at 0.44 and 0.5, t 0.47 gives an
// even mix.
Rgb Sample(const Gradient& gradient, double t) {
  if (gradient.empty()) return {};
  if (t <= gradient.front().at) return gradient.front().colour;
  for (std::size_t i = 1; i < gradient.size(); ++i) {
    if (t <= gradient[i].at) {
      const double span = gradient[i].at - gradient[i - 1].at;
      const double f = span > 0 ? (t - gradient[i - 1].at) / span : 1;
      return Mix(gradient[i - 1].colour, gradient[i].colour, f);
    }
  }
  return gradient.back().colour;
}

// In pixels, with gaps only between letters and without the slant, which the centring methods add.
// Q, E and X are 0.8 wide each, so at cap height 100 and gap 0.14 they take (2.4 + 0.28) * 100 =
// 268.
double TextWidth(std::string_view text, const TextStyle& style) {
  double width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    width += MakeGlyph(text[i], style.stroke).width;
    if (i + 1 < text.size()) width += style.gap;
  }
  return width * style.capHeight;
}

// Lays the ranges end to end; apart from the background they take 184 entries. From index 0 with
// 64 background entries, dark is 64, lettering starts at 65, its edges at 97, dark edges at 193,
// small edges at 241, smallSolid is 244, stars start at 245 and end is 248. The end must not pass
// 256, as pixels are bytes.
CanvasLayout LayoutOf(int firstIndex, int backgroundEntries) {
  CanvasLayout l{};
  l.background = firstIndex;
  l.dark = l.background + backgroundEntries;
  l.lettering = l.dark + 1;
  l.letteringEdges = l.lettering + kLetteringLevels;
  l.darkEdges = l.letteringEdges + kLetteringLevels * 3;
  l.smallEdges = l.darkEdges + kDarkEdgeLevels * 3;
  l.smallSolid = l.smallEdges + 3;
  l.stars = l.smallSolid + 1;
  l.end = l.stars + 3;
  return l;
}

// The starting values mean an empty canvas: -1 is no star, and 1e9 is a distance too far for any
// coverage, even after an outline is taken off.
Canvas::Canvas(int width, int height, int firstIndex, int backgroundEntries, CanvasColours colours)
    : width_(width),
      height_(height),
      first_(firstIndex),
      backgroundEntries_(backgroundEntries),
      colours_(std::move(colours)),
      background_(static_cast<std::size_t>(width) * height, 0.0),
      stars_(static_cast<std::size_t>(width) * height, -1),
      big_(static_cast<std::size_t>(width) * height, 1e9),
      small_(static_cast<std::size_t>(width) * height, 1e9),
      height_in_caps_(static_cast<std::size_t>(width) * height, 0.0) {}

int Canvas::EntriesUsed() const {
  return LayoutOf(first_, backgroundEntries_).end - first_;
}

void Canvas::Star(int x, int y, int brightness) {
  // Stars off the canvas are dropped, and brightness is held to the three star entries that follow
  // l.stars.
  if (x >= 0 && y >= 0 && x < width_ && y < height_)
    stars_[Index(x, y)] = std::min(std::max(brightness, 0), 2);
}

// Takes the smallest distance per pixel, so letters whose margins overlap do not erase each other.
// Text that runs off the canvas is clipped.
void Canvas::DrawText(std::string_view text, double left, double top, const TextStyle& style,
                      std::vector<double>* field, bool lettering) {
  const double s = style.capHeight;
  // Pixels around each letter that still get a distance. An outline is read from this field, so
  // one wider than about 11 pixels would be cut off.
  constexpr double kMargin = 12;
  double x0 = left;
  for (char c : text) {
    const Glyph glyph = MakeGlyph(c, style.stroke);
    const int xa = std::max(0, static_cast<int>(std::floor(x0 - kMargin)));
    const int xb =
        std::min(width_ - 1, static_cast<int>(x0 + (glyph.width + style.slant) * s + kMargin));
    const int ya = std::max(0, static_cast<int>(std::floor(top - kMargin)));
    const int yb = std::min(height_ - 1, static_cast<int>(top + s + kMargin));
    for (int y = ya; y <= yb; ++y) {
      const double gy = (y + 0.5 - top) / s;
      for (int x = xa; x <= xb; ++x) {
        // The shift is nothing at the baseline and the full slant at the cap line, so letters lean
        // right. A slant of 0.14 at cap height 100 moves the top by 14 pixels.
        const double gx = (x + 0.5 - x0) / s - style.slant * (1 - gy);
        // Back to pixels, the unit in which Coverage and the outline work.
        const double d = glyph.Distance({gx, gy}) * s;
        double& f = (*field)[Index(x, y)];
        f = std::min(f, d);
        // Depends on the row alone within one call, so overlapping margins write the same value.
        // It picks the lettering's gradient level later.
        if (lettering) height_in_caps_[Index(x, y)] = Clamp01(gy);
      }
    }
    x0 += (glyph.width + style.gap) * s;
  }
}

void Canvas::BigText(std::string_view text, double left, double top, const TextStyle& style,
                     double outline, int shadowX, int shadowY) {
  // Kept once per canvas and applied in Compose, so the last call's outline and shadow hold for
  // all big text.
  bigOutline_ = outline;
  bigShadowX_ = shadowX;
  bigShadowY_ = shadowY;
  DrawText(text, left, top, style, &big_, true);
}

void Canvas::BigTextCentred(std::string_view text, double top, const TextStyle& style,
                            double outline, int shadowX, int shadowY) {
  // The slant pushes the top of the last letter right, so its reach counts in the width to be
  // centred.
  const double width = TextWidth(text, style) + style.slant * style.capHeight;
  BigText(text, (width_ - width) / 2, top, style, outline, shadowX, shadowY);
}

void Canvas::SmallTextCentred(std::string_view text, double top, const TextStyle& style) {
  const double width = TextWidth(text, style) + style.slant * style.capHeight;
  DrawText(text, (width_ - width) / 2, top, style, &small_, false);
}

Picture Canvas::Compose() const {
  const CanvasLayout l = LayoutOf(first_, backgroundEntries_);
  // Palette entries outside the layout stay zero; a caller with a firstIndex above 0 can fill the
  // lower ones itself.
  Picture p;
  p.width = width_;
  p.height = height_;
  p.pixels.assign(static_cast<std::size_t>(width_) * height_, 0);
  auto set = [&p](int index, const Rgb& c) {
    p.palette[index * 3] = Dac(c.r);
    p.palette[index * 3 + 1] = Dac(c.g);
    p.palette[index * 3 + 2] = Dac(c.b);
  };
  auto backgroundColour = [&](double t) { return Sample(colours_.background, t); };
  auto letteringColour = [&](int level) {
    return Sample(colours_.lettering, (level + 0.5) / kLetteringLevels);
  };
  // The first and last entries sit exactly on the gradient's ends, so there must be at least two
  // entries.
  for (int i = 0; i < backgroundEntries_; ++i)
    set(l.background + i, backgroundColour(static_cast<double>(i) / (backgroundEntries_ - 1)));
  set(l.dark, colours_.dark);
  // Edges are mixed from the dark colour, as the letter's outline surrounds it. Quarter a of a
  // level is at level * 3 + a - 1: level 10, quarter 2 is entry 31 of the range.
  for (int level = 0; level < kLetteringLevels; ++level) {
    set(l.lettering + level, letteringColour(level));
    for (int a = 1; a <= 3; ++a)
      set(l.letteringEdges + level * 3 + a - 1,
          Mix(colours_.dark, letteringColour(level), a / 4.0));
  }
  for (int q = 0; q < kDarkEdgeLevels; ++q)
    for (int a = 1; a <= 3; ++a)
      set(l.darkEdges + q * 3 + a - 1,
          Mix(backgroundColour(static_cast<double>(q) / (kDarkEdgeLevels - 1)), colours_.dark,
              a / 4.0));
  for (int a = 1; a <= 3; ++a)
    set(l.smallEdges + a - 1, Mix(colours_.dark, colours_.smallText, a / 4.0));
  set(l.smallSolid, colours_.smallText);
  for (int s = 0; s < 3; ++s) set(l.stars + s, colours_.stars[s]);

  // A shadow looks up a shifted pixel, which can lie off the canvas; there it finds no text.
  auto at = [&](const std::vector<double>& field, int x, int y) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 1e9;
    return field[Index(x, y)];
  };
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const int i = Index(x, y);
      const double t = Clamp01(background_[i]);
      // The background shade nearest to t, less one so that quarters 1 to 3 can be added directly.
      // For t 0.5 the shade is 8 and the base offset 23, so quarter 1 lands on 24, the first entry
      // of shade 8.
      const int darkEdgeBase =
          l.darkEdges + static_cast<int>(std::floor(t * (kDarkEdgeLevels - 1) + 0.5)) * 3 - 1;
      const int fs = Quarters(Coverage(small_[i]));
      // Reading the neighbour up and to the left puts the shadow down and to the right; the larger
      // coverage joins it with the outline.
      const int ks = Quarters(
          std::max(Coverage(small_[i] - smallOutline_), Coverage(at(small_, x - 1, y - 1))));
      const int fb = Quarters(Coverage(big_[i]));
      const int kb = Quarters(std::max(Coverage(big_[i] - bigOutline_),
                                       Coverage(at(big_, x - bigShadowX_, y - bigShadowY_))));
      // A height of exactly 1 would give level 32, one past the last.
      const int level =
          std::min(kLetteringLevels - 1, static_cast<int>(height_in_caps_[i] * kLetteringLevels));
      int index;
      // The first layer with any coverage takes the pixel, and nothing is blended with the layer
      // beneath: a partly covered dark edge is mixed with the background shade even where it
      // crosses other text.
      if (fs > 0) {
        index = fs == 4 ? l.smallSolid : l.smallEdges + fs - 1;
      } else if (ks > 0) {
        index = ks == 4 ? l.dark : darkEdgeBase + ks;
      } else if (fb > 0) {
        index = fb == 4 ? l.lettering + level : l.letteringEdges + level * 3 + fb - 1;
      } else if (kb > 0) {
        index = kb == 4 ? l.dark : darkEdgeBase + kb;
      } else if (stars_[i] >= 0) {
        index = l.stars + stars_[i];
      } else {
        // The threshold decides whether a value between two entries goes up. At 20.25, thresholds
        // from 12.5 / 16 on reach 21, so 4 pixels of each 16 take entry 21 and the rest entry 20.
        const double threshold = (kBayer[y & 3][x & 3] + 0.5) / 16;
        const int step = static_cast<int>(std::floor(t * (backgroundEntries_ - 1) + threshold));
        index = l.background + std::min(step, backgroundEntries_ - 1);
      }
      p.pixels[i] = static_cast<std::uint8_t>(index);
    }
  }
  return p;
}

}  // namespace qex::assets
