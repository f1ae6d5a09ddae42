#include "scenes/credits_wobble.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "display/display.h"
#include "platform/video.h"

namespace qex {

WobbleState Wobble;

void InitWobble() {
  // Set-up only, so real arithmetic is fine here; std::lround rounds halves away from zero.
  Wobble.wobbleTable[0] = 0;
  for (int i = 1; i < 256; ++i)
    Wobble.wobbleTable[i] =
        static_cast<std::int8_t>(std::lround(20.0 * std::sin(2.0 * std::numbers::pi * i / 255.0)));

  const std::uint8_t* const window = VideoWindow();
  for (int l = 1; l <= kWobbleLines; ++l)
    std::memcpy(Wobble.wobbleBand[l - 1].data(),
                window + (l - 1) * kScreenWidth + kWobbleCaptureColumn, kWobbleLineBytes);
  Wobble.wobblePhase = 1;
}

void DrawWobble() {
  ++Wobble.wobblePhase;
  std::uint8_t* const window = VideoWindow();
  for (int l = 1; l <= kWobbleLines; ++l) {
    const std::uint8_t k = static_cast<std::uint8_t>(Wobble.wobblePhase + l);
    const int w = Wobble.wobbleTable[k];
    // Nothing is erased: a line moves by at most one column a frame, and its colour-0 ends cover
    // the column the previous frame leaves behind.
    std::memcpy(window + (kWobbleTopRow - 1 + l) * kScreenWidth + kWobbleDrawColumn + w,
                Wobble.wobbleBand[l - 1].data(), kWobbleLineBytes);
  }
}

}  // namespace qex
