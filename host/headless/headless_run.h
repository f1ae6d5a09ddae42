#pragma once
#include <string>

#include "host/options/options.h"

namespace qex::host {

// Runs the whole intro on the virtual clock, as fast as the machine allows, and returns the exit
// code: the intro's own (0, 100, 203), or 2 when an option or an output cannot be used (a one-line
// reason on standard error, before anything runs).
int RunHeadless(const IntroOptions& options);

// Why the run's outputs cannot be written (see OutputClash): one is the same file as one of the
// seven data files (read or not) or as another output, each frame to dump counting as one.
// Empty when there is no clash.
std::string IntroOutputClash(const IntroOptions& options);

}  // namespace qex::host
