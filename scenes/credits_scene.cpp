// Stand-in until the scene is written: it keeps its place in the sequence and ends on a key.
#include "scenes/credits_scene.h"

#include "platform/keyboard.h"
#include "platform/video.h"

namespace qex {

void RunCreditsScene() {
  SetVideoMode(kGraphicsMode);
  do WaitRetrace();
  while (!KeyWaiting());
}

}  // namespace qex
