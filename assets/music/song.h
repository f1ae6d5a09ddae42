#pragma once
// The default module: an original four-channel "M.K." tune composed in code, with the
// instruments of synth.h. Any thread.
#include <cstdint>
#include <vector>

namespace qex::assets {

// The whole module file (intro.dat), the same bytes on every run.
std::vector<std::uint8_t> ComposeModule();

}  // namespace qex::assets
