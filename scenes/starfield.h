#pragma once

namespace qex {

void RunStarfield();

}  // namespace qex
