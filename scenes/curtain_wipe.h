#pragma once
// The curtain wipe: overdraws the picture on the screen with colour 0, the upper half from the
// left edge and the lower half from the right edge, two columns per frame, 161 frames. The palette
// is left as it was. Intro thread only.

namespace qex {

inline constexpr int kCurtainWipeFrames = 161;

void RunCurtainWipe();

}  // namespace qex
