#pragma once
#include <string_view>

namespace qex {

// 0 when the module is loaded into the player and the card, anything else when it failed.
int LoadModule(std::string_view name);

}  // namespace qex
