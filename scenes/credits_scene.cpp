#include "scenes/credits_scene.h"

#include <cstring>

#include "display/display.h"
#include "pictures/scx.h"
#include "platform/keyboard.h"
#include "platform/random_numbers.h"
#include "platform/video.h"
#include "scenes/credits_scroller.h"
#include "scenes/credits_wobble.h"

namespace qex {

DriftPixelState Drift;

void InitDriftPixels() {
  for (DriftPixel& p : Drift.driftPixels) {
    p.x = static_cast<std::int16_t>(Random(319));
    p.y = static_cast<std::int16_t>(Random(199));
    p.dx = static_cast<std::int16_t>(Random(8));
    p.dy = static_cast<std::int16_t>(Random(4) + 1);
    p.colour = kDriftPixelColour;
    p.lastOffset = 0;
  }
}

void MoveDriftPixels() {
  for (DriftPixel& p : Drift.driftPixels) {
    p.lastOffset = PixelOffset(p.x, p.y);
    // Kept from the original: the overshoot past an edge is dropped (a usual program wraps it
    // round), and column 319 is reached only by a pixel standing at column 0 with dx = 0, which
    // then alternates between 319 and 0.
    p.x = static_cast<std::int16_t>(p.x + p.dx);
    if (p.x <= 0)
      p.x = 319;
    else if (p.x >= 319)
      p.x = 0;
    p.y = static_cast<std::int16_t>(p.y + p.dy);
    if (p.y > 199) p.y = 0;
  }
}

void DrawDriftPixels() {
  std::uint8_t* const window = VideoWindow();
  // Kept from the original: each pixel is erased and drawn before the next, after the band and the
  // strip, so an erase leaves a colour-0 dot on the band or the strip for a frame and can take away
  // a pixel drawn just before it.
  for (const DriftPixel& p : Drift.driftPixels) {
    window[p.lastOffset] = 0;
    window[PixelOffset(p.x, p.y)] = p.colour;
  }
}

void ClearFrameBuffer() {
  std::memset(VideoWindow(), 0, kFrameBufferBytes);
}

void RunCreditsScene() {
  SetVideoMode(kGraphicsMode);
  LoadScx("credits.scx", 0, 0);  // drawn while the whole DAC is black
  InitWobble();
  InitDriftPixels();
  InitScroller();
  ClearFrameBuffer();  // only the captured band and strip remain of the picture
  DacSetWriteIndex(0);
  for (std::uint8_t component : ScxPicture.scxPalette) DacWrite(component);

  // The key test comes at the end of the frame, so at least one frame is drawn.
  // Kept from the original: the key is only tested, never read, so it is still in the keyboard
  // buffer when the program ends.
  do {
    ScrollStep();
    MoveDriftPixels();
    WaitRetrace();
    DrawWobble();
    ShowStrip();
    DrawDriftPixels();
  } while (!KeyWaiting());
}

}  // namespace qex
