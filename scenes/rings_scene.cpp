#include "scenes/rings_scene.h"

#include <cmath>
#include <cstddef>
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

// Rounds to the nearest integer (halves never arise with these whole-radian inputs).
std::int16_t Round(double value) {
  return static_cast<std::int16_t>(std::lround(value));
}

// Blocks added at offsets from a centre, counted: what they do to the frame buffer is, at each
// address, adding the number of them that cover it (modulo 256). A pixel ends with the same
// value whatever order the blocks are added in, so adding the counts is adding the blocks.
// Offsets and addresses wrap in 16 bits like every frame-buffer address.
class BlockCover {
 public:
  BlockCover() : starts_(kAddresses, 0) {}

  // One block whose top-left pixel lies dx, dy from the centre.
  void Add(std::int16_t dx, std::int16_t dy) {
    ++starts_[static_cast<std::uint16_t>(dy * 320 + dx)];
  }

  // (offset | count << 16) for every offset from the centre that the blocks cover a number of
  // times other than 0 modulo 256.
  std::vector<std::uint32_t> Cells() const {
    // A block covers start + row x 320 + column: the sum of the starts over a row of
    // kBlockWidth offsets, then over kBlockHeight such rows, as sums that slide along the
    // offsets (all modulo 256, the offsets modulo 2^16).
    auto back = [](std::size_t a, std::size_t n) { return (a - n) & (kAddresses - 1); };
    std::vector<std::uint8_t> rows(kAddresses, 0), counts(kAddresses, 0);
    for (std::size_t column = 0; column < kBlockWidth; ++column)
      rows[0] = static_cast<std::uint8_t>(rows[0] + starts_[back(0, column)]);
    for (std::size_t a = 1; a < kAddresses; ++a)
      rows[a] = static_cast<std::uint8_t>(rows[a - 1] + starts_[a] - starts_[back(a, kBlockWidth)]);
    constexpr std::size_t kRow = 320;
    for (std::size_t a = 0; a < kRow; ++a)
      for (std::size_t row = 0; row < kBlockHeight; ++row)
        counts[a] = static_cast<std::uint8_t>(counts[a] + rows[back(a, row * kRow)]);
    for (std::size_t a = kRow; a < kAddresses; ++a)
      counts[a] = static_cast<std::uint8_t>(counts[a - kRow] + rows[a] -
                                            rows[back(a, kBlockHeight * kRow)]);
    std::vector<std::uint32_t> cells;
    for (std::size_t a = 0; a < kAddresses; ++a)
      if (counts[a] != 0) cells.push_back(static_cast<std::uint32_t>(a | counts[a] << 16));
    return cells;
  }

 private:
  static constexpr std::size_t kAddresses = std::size_t{1} << 16;
  std::vector<std::uint8_t> starts_;  // blocks whose top-left pixel lies at each offset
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

RingFootprint MakeRingFootprint(std::int16_t maxRadius) {
  BlockCover cover;
  for (int r = kFirstRadius; r <= maxRadius; ++r) {
    for (int c = 0; c <= kLastAngle; ++c) {
      const std::int16_t dx = Round(r * std::sin(static_cast<double>(c)));
      const std::int16_t dy = Round(r * std::cos(static_cast<double>(c)));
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
  // The same sines as block by block: sin(c - 90) once per angle, round(sin(c r)) once per
  // product c r.
  std::vector<double> sineBefore(kLastAngle + 1);
  for (int c = 0; c <= kLastAngle; ++c) sineBefore[c] = std::sin(static_cast<double>(c - 90));
  constexpr std::int8_t kUnknown = 2;
  std::vector<std::int8_t> roundedSine(std::size_t{1} << 16, kUnknown);
  BlockCover cover;
  for (int r = kFirstRadius; r <= maxRadius; ++r) {
    for (int c = 0; c <= kLastAngle; ++c) {
      // Kept from the original: c r is a signed 16-bit product (at most 360 x 90 = 32,400 here);
      // its sine is -1, 0 or 1 once rounded, which jitters the bar by a pixel either way.
      const auto angle = static_cast<std::int16_t>(c * r);
      std::int8_t& dx = roundedSine[static_cast<std::uint16_t>(angle)];
      if (dx == kUnknown)
        dx = static_cast<std::int8_t>(Round(std::sin(static_cast<double>(angle))));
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
