#pragma once
// The headless front end: the intro on the virtual clock, with the outputs its options ask for
// (headless_outputs.h). Main thread (the intro thread).
#include "host/options/options.h"

namespace qex::host {

// Runs the whole intro on the virtual clock, as fast as the machine allows, and returns the exit
// code: the intro's own (0, 100, 203), or 2 when an option or an output cannot be used (a one-line
// reason on standard error, before anything runs).
int RunHeadless(const IntroOptions& options);

}  // namespace qex::host
