#pragma once

namespace qex {

void RunCurtainWipe();

}  // namespace qex
