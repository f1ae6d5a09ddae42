#include "scenes/curtain_wipe.h"

#include <cstdint>

#include "display/display.h"
#include "platform/video.h"

namespace qex {

void RunCurtainWipe() {
  for (int i = 0; i < kCurtainWipeFrames; ++i) {
    WaitRetrace();
    const auto left = static_cast<std::int16_t>(2 * i);
    const auto right = static_cast<std::int16_t>(319 - 2 * i);
    VerticalLine(left, 0, 100, 0);
    VerticalLine(static_cast<std::int16_t>(left + 1), 0, 100, 0);
    // Kept from the original: the wipe runs one frame past the covered screen. In the last frame
    // (i = 160) the lower lines start at columns -1 and -2 of row 100, that is at offsets 31,999
    // and 31,998, and run down columns 319 and 318 to row 198, which are black already; the upper
    // ones run down columns 0 and 1 from row 1. Nothing visible changes and nothing lands past
    // offset 63,999.
    VerticalLine(right, 100, 100, 0);
    VerticalLine(static_cast<std::int16_t>(right - 1), 100, 100, 0);
  }
}

}  // namespace qex
