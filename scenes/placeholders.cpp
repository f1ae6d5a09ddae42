// Stand-ins for the scenes that are not written yet: each keeps its place in the sequence.
#include "platform/keyboard.h"
#include "platform/video.h"
#include "scenes/credits_scene.h"
#include "scenes/curtain_wipe.h"
#include "scenes/pattern_scene.h"
#include "scenes/rings_scene.h"
#include "scenes/starfield.h"

namespace qex {

void RunStarfield() {
  SetVideoMode(kGraphicsMode);
}
void RunCurtainWipe() {}
void RunPatternScene() {}
void RunRingsScene() {}
void RunCreditsScene() {
  SetVideoMode(kGraphicsMode);
  do WaitRetrace();
  while (!KeyWaiting());
}

}  // namespace qex
