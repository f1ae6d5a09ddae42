#include "scenes/pattern_scene.h"

#include <cstdint>

#include "display/display.h"
#include "platform/video.h"

namespace qex {

void DrawPattern() {
  std::uint8_t* const window = VideoWindow();
  const auto put = [window](int x, std::int16_t y, int colour) {
    window[PixelOffset(static_cast<std::int16_t>(x), y)] = static_cast<std::uint8_t>(colour);
  };
  for (int p = 0; p <= 99; ++p) {
    const auto even = static_cast<std::int16_t>(2 * p);
    const auto odd = static_cast<std::int16_t>(2 * p + 1);
    // Kept from the original: columns 0 and 319 of the even rows are not written; they keep
    // colour 0.
    for (int x = 1; x <= 317; x += 2) {
      put(x, even, p);
      put(x + 1, even, 255 - p);
    }
    for (int j = 0; j <= 159; ++j) {
      put(2 * j, odd, j);
      put(2 * j + 1, odd, 255 - j);
    }
  }
}

void RunPatternScene() {
  LoadCyanYellowRamps();
  DrawPattern();  // no retrace wait: the pattern shows while it is written
  StartPaletteRotation();
  for (int frame = 0; frame < kPatternFrames; ++frame) {
    WaitRetrace();
    StepPaletteRotation();
  }
}

}  // namespace qex
