// Stand-in until the scene is written: it keeps its place in the sequence.
#include "scenes/curtain_wipe.h"

#include "platform/video.h"

namespace qex {

void RunCurtainWipe() {}

}  // namespace qex
