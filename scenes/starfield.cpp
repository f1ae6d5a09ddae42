// Stand-in until the scene is written: it keeps its place in the sequence.
#include "scenes/starfield.h"

#include "platform/video.h"

namespace qex {

void RunStarfield() {
  SetVideoMode(kGraphicsMode);
}

}  // namespace qex
