#pragma once

namespace qex {

void RunPatternScene();

}  // namespace qex
