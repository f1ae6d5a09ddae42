#pragma once

namespace qex {

void RunRingsScene();

}  // namespace qex
