// Stand-in until the scene is written: it keeps its place in the sequence.
#include "scenes/rings_scene.h"

#include "platform/video.h"

namespace qex {

void RunRingsScene() {}

}  // namespace qex
