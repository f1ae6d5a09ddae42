/*
 * Stateless integer arithmetic sizes the window from a scale, then fits the picture into the
 * drawable area; PictureRect's result is what WholeFactorSize takes to choose the intermediate
 * enlargement.
 */
#include "host/desktop/window_geometry.h"

#include <algorithm>

#include "machine/vga.h"

namespace qex::host {

namespace {
constexpr int kWidth = machine::kScreenWidth;    // 320
constexpr int kHeight = machine::kScreenHeight;  // 200
constexpr int kShownHeight = kWidth * 3 / 4;     // 240: the height at 4:3
}  // namespace

PixelSize WindowSizeForScale(int scale) {
  return {kWidth * scale, kShownHeight * scale};
}

int DefaultScale(PixelSize usable) {
  const int byWidth = usable.width / kWidth;
  // A usable area of 1920 x 1040 gives 6 by width but (1040 - 40) / 240 = 4 by height, so 4.
  const int byHeight = (usable.height - kTitleBarAllowance) / kShownHeight;
  return std::max(1, std::min(byWidth, byHeight));
}

PixelRect PictureRect(PixelSize drawable) {
  if (drawable.width <= 0 || drawable.height <= 0) return {};
  // Wider than 4:3: bars left and right; otherwise bars above and below.
  if (static_cast<long>(drawable.width) * 3 > static_cast<long>(drawable.height) * 4) {
    // Adding 1 before dividing by 3 rounds to nearest: height 200 gives 801 / 3 = 267.
    const int width = static_cast<int>((static_cast<long>(drawable.height) * 4 + 1) / 3);
    return {(drawable.width - width) / 2, 0, width, drawable.height};
  }
  const int height = static_cast<int>((static_cast<long>(drawable.width) * 3 + 2) / 4);
  return {0, (drawable.height - height) / 2, drawable.width, height};
}

PixelSize WholeFactorSize(PixelRect picture) {
  // Both divisions round up, separately per axis: 1440 x 1080 gives factors 5 and 6, so 1600 x
  // 1200. An empty rectangle still gets factor 1.
  const int x = std::max(1, (picture.width + kWidth - 1) / kWidth);
  const int y = std::max(1, (picture.height + kHeight - 1) / kHeight);
  return {kWidth * x, kHeight * y};
}

}  // namespace qex::host
