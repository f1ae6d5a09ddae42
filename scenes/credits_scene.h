#pragma once

namespace qex {

void RunCreditsScene();

}  // namespace qex
