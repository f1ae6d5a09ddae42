// Stand-in until the scene is written: it keeps its place in the sequence.
#include "scenes/pattern_scene.h"

#include "platform/video.h"

namespace qex {

void RunPatternScene() {}

}  // namespace qex
