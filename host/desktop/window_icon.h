#pragma once
// The window's icon: the desktop icon's pixels (dist/make_icon, from the group picture's logo),
// made at build time, kWindowIconSize squared, row by row, 0xRRGGBB each.
#include <cstdint>

namespace qex::host {

extern const int kWindowIconSize;
extern const std::uint32_t kWindowIcon[];

}  // namespace qex::host
