#include "scenes/rings_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "display/display.h"
#include "platform/video.h"

namespace qex {

namespace {

constexpr int kFirstRadius = 7;
// Kept from the original: angles are whole radians, 0 to 360, so the 361 points of one radius fall
// scattered round the circle instead of a degree apart.
constexpr int kLastAngle = 360;  // 361 angles per radius

// Adds delta to every pixel of the block. Offsets wrap in 16 bits like every frame-buffer
// address, so no block can reach outside the video window.
void ChangeBlock(std::int16_t x, std::int16_t y, int delta) {
  std::uint8_t* window = VideoWindow();
  auto rowStart = static_cast<std::uint16_t>(static_cast<std::uint16_t>(y) * 320u +
                                             static_cast<std::uint16_t>(x));
  for (int row = 0; row < kBlockHeight; ++row) {
    for (int column = 0; column < kBlockWidth; ++column) {
      std::uint8_t& pixel = window[static_cast<std::uint16_t>(rowStart + column)];
      pixel = static_cast<std::uint8_t>(pixel + delta);  // 8-bit counter: wraps either way
    }
    rowStart = static_cast<std::uint16_t>(rowStart + 320);
  }
}

// Rounds to the nearest integer, halves away from zero, as std::lround does (halves never arise
// with these whole-radian inputs). Exact: for |value| < 2^15 the fraction value - trunc(value) is
// computed without rounding.
std::int16_t Round(double value) {
  const auto whole = static_cast<int>(value);
  const double fraction = value - whole;
  return static_cast<std::int16_t>(whole + (fraction >= 0.5 ? 1 : 0) - (fraction <= -0.5 ? 1 : 0));
}

// sin c and cos c for the whole-radian angles c = 0 .. 360: the same values at every radius.
struct AngleTable {
  AngleTable() {
    for (int c = 0; c <= kLastAngle; ++c) {
      sine[c] = std::sin(static_cast<double>(c));
      cosine[c] = std::cos(static_cast<double>(c));
    }
  }
  std::array<double, kLastAngle + 1> sine, cosine;
};

// Blocks added at offsets from a centre, counted: what they do to the frame buffer is, at each
// address, adding the number of them that cover it (modulo 256). A pixel ends with the same
// value whatever order the blocks are added in, so adding the counts is adding the blocks.
// The blocks' top-left corners lie within the bounds given: the counts are kept on that grid
// grown by a block, and each grid cell goes to the frame buffer at its own offset from the
// centre (wrapped in 16 bits like every frame-buffer address; two cells landing on one address
// add up there as their blocks would).
class BlockCover {
 public:
  BlockCover(int left, int top, int right, int bottom)
      : left_(left),
        top_(top),
        width_(right - left + kBlockWidth),
        height_(bottom - top + kBlockHeight),
        starts_(static_cast<std::size_t>(width_) * height_, 0) {}

  // One block whose top-left pixel lies dx, dy from the centre.
  void Add(int dx, int dy) {
    const int x = dx - left_, y = dy - top_;
    if (x < 0 || x > width_ - kBlockWidth || y < 0 || y > height_ - kBlockHeight)
      throw std::logic_error("rings: a block beyond the bounds of its cover");
    ++starts_[static_cast<std::size_t>(y) * width_ + x];
  }

  // (offset | count << 16) for every cell that the blocks cover a number of times other than 0
  // modulo 256.
  std::vector<std::uint32_t> Cells() const {
    // A block covers its corner + (column, row) for columns 0 .. 9 and rows 0 .. 4: the sum of
    // the corners over the kBlockWidth cells to the left, then over the kBlockHeight rows above,
    // as sums that slide (modulo 256).
    const auto at = [this](const std::vector<std::uint8_t>& grid, int x, int y) {
      return grid[static_cast<std::size_t>(y) * width_ + x];
    };
    std::vector<std::uint8_t> rows(starts_.size()), counts(starts_.size());
    for (int y = 0; y < height_; ++y) {
      std::uint8_t sum = 0;
      for (int x = 0; x < width_; ++x) {
        sum = static_cast<std::uint8_t>(sum + at(starts_, x, y) -
                                        (x >= kBlockWidth ? at(starts_, x - kBlockWidth, y) : 0));
        rows[static_cast<std::size_t>(y) * width_ + x] = sum;
      }
    }
    for (int x = 0; x < width_; ++x) {
      std::uint8_t sum = 0;
      for (int y = 0; y < height_; ++y) {
        sum = static_cast<std::uint8_t>(sum + at(rows, x, y) -
                                        (y >= kBlockHeight ? at(rows, x, y - kBlockHeight) : 0));
        counts[static_cast<std::size_t>(y) * width_ + x] = sum;
      }
    }
    std::vector<std::uint32_t> cells;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        const std::uint8_t count = at(counts, x, y);
        if (count == 0) continue;
        const auto offset = static_cast<std::uint16_t>((y + top_) * 320 + (x + left_));
        cells.push_back(static_cast<std::uint32_t>(offset | count << 16));
      }
    }
    return cells;
  }

 private:
  int left_, top_, width_, height_;
  std::vector<std::uint8_t> starts_;  // blocks whose top-left pixel lies at each cell
};

// Adds the cells' counts (times delta) at their offsets from the address of (cx, cy).
void ApplyCells(const std::vector<std::uint32_t>& cells, std::int16_t cx, std::int16_t cy,
                int delta) {
  std::uint8_t* window = VideoWindow();
  const auto centre = static_cast<std::uint16_t>(static_cast<std::uint16_t>(cy) * 320u +
                                                 static_cast<std::uint16_t>(cx));
  for (const std::uint32_t cell : cells) {
    std::uint8_t& pixel = window[static_cast<std::uint16_t>(centre + cell)];
    pixel = static_cast<std::uint8_t>(pixel + delta * static_cast<int>(cell >> 16));
  }
}

// What one ring does to the frame buffer, whatever its centre, from the same sines and cosines
// as block by block, once per radius.
struct RingFootprint {
  std::int16_t maxRadius;
  std::vector<std::uint32_t> cells;
};

// The bounds of a walk's blocks: |round(r sin c)| and |round(r cos c)| are at most r. A radius
// below the first walks no block; one beyond kMaxRadius is refused.
int CoverRadius(std::int16_t maxRadius) {
  if (maxRadius > kMaxRadius)
    throw std::invalid_argument("rings: a radius of " + std::to_string(maxRadius) + ", beyond " +
                                std::to_string(kMaxRadius));
  return std::max<int>(maxRadius, 0);
}

RingFootprint MakeRingFootprint(std::int16_t maxRadius) {
  const int bound = CoverRadius(maxRadius);
  BlockCover cover(-bound, -bound, bound, bound);
  const AngleTable angles;
  for (int r = kFirstRadius; r <= maxRadius; ++r) {
    for (int c = 0; c <= kLastAngle; ++c) {
      const std::int16_t dx = Round(r * angles.sine[c]);
      const std::int16_t dy = Round(r * angles.cosine[c]);
      cover.Add(dx, dy);
    }
  }
  return {maxRadius, cover.Cells()};
}

// The footprint of rings of this radius (every ring of the scene has the same one), made on first
// use by each thread that draws rings.
const RingFootprint& FootprintOf(std::int16_t maxRadius) {
  thread_local std::vector<RingFootprint> made;
  for (const RingFootprint& f : made)
    if (f.maxRadius == maxRadius) return f;
  made.push_back(MakeRingFootprint(maxRadius));
  return made.back();
}

void WalkRing(std::int16_t cx, std::int16_t cy, std::int16_t maxRadius, int delta) {
  ApplyCells(FootprintOf(maxRadius).cells, cx, cy, delta);
}

}  // namespace

int RoundedSine(int angle) {
  // sin is odd and lround symmetric.
  if (angle < 0) return -RoundedSine(-angle);
  // With h = angle / pi = k + f (k whole, 0 <= f < 1), sin(angle) = (-1)^k sin(f pi), whose
  // size is below 1/2, rounding to 0, exactly when f < 1/6 or f > 5/6. h is off by less than
  // 2^-38 for angles up to 32,768, far inside the margin; an f within the margin of 1/6 or 5/6
  // takes the sine itself.
  constexpr double kMargin = 1e-9;
  const double h = angle / std::numbers::pi;
  const auto k = static_cast<int>(h);
  const double f = h - k;
  if (std::abs(f - 1.0 / 6) < kMargin || std::abs(f - 5.0 / 6) < kMargin)
    return static_cast<int>(std::lround(std::sin(static_cast<double>(angle))));
  if (f < 1.0 / 6 || f > 5.0 / 6) return 0;
  return k % 2 == 0 ? 1 : -1;
}

void AddBlock(std::int16_t x, std::int16_t y) {
  ChangeBlock(x, y, 1);
}

void SubBlock(std::int16_t x, std::int16_t y) {
  ChangeBlock(x, y, -1);
}

void AddRing(std::int16_t cx, std::int16_t cy, std::int16_t maxRadius) {
  WalkRing(cx, cy, maxRadius, 1);
}

void SubRing(std::int16_t cx, std::int16_t cy, std::int16_t maxRadius) {
  WalkRing(cx, cy, maxRadius, -1);
}

void AddCentreBar(std::int16_t cx, std::int16_t cy, std::int16_t maxRadius) {
  // The same sines as block by block: sin(c - 90) once per angle; round(sin(c r)) mostly without
  // the sine.
  std::vector<double> sineBefore(kLastAngle + 1);
  for (int c = 0; c <= kLastAngle; ++c) sineBefore[c] = std::sin(static_cast<double>(c - 90));
  // dx is -1, 0 or 1.
  const int bound = CoverRadius(maxRadius);
  BlockCover cover(-1, -bound, 1, bound);
  for (int r = kFirstRadius; r <= maxRadius; ++r) {
    for (int c = 0; c <= kLastAngle; ++c) {
      // Kept from the original: c r is a signed 16-bit product (at most 360 x 90 = 32,400 here);
      // its sine is -1, 0 or 1 once rounded, which jitters the bar by a pixel either way.
      const auto angle = static_cast<std::int16_t>(c * r);
      const int dx = RoundedSine(angle);
      const std::int16_t dy = Round(r * sineBefore[c]);
      cover.Add(dx, dy);
    }
  }
  ApplyCells(cover.Cells(), cx, cy, 1);
}

void RunRingsScene() {
  FillBox(0, 0, 320, 200, 0);
  LoadYellowCyanRamps();
  AddRing(70, 70, 60);
  AddRing(70, 130, 60);
  AddRing(240, 130, 60);
  AddRing(240, 70, 60);
  AddCentreBar(155, 100, 90);
  StartPaletteRotation();
  for (int frame = 0; frame < kRingsRotationFrames; ++frame) {
    WaitRetrace();
    StepPaletteRotation();
  }
  // Additions and subtractions modulo 256 cancel in any order: only the bar's counts remain.
  SubRing(240, 70, 60);
  SubRing(70, 70, 60);
  SubRing(240, 130, 60);
  SubRing(70, 130, 60);
  FadeToBlack();
}

}  // namespace qex
