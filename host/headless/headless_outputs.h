#pragma once
// What a headless run writes, as the intro's options ask: the WAV file, the GF1 trace, the frame
// log, the recording (with its progress bar on a terminal) and the frame dumps, each a RunOutput
// (host/run/run_outputs.h) in that order.
#include <string>

#include "host/options/options.h"
#include "host/run/run_outputs.h"

namespace qex::host {

RunOutputs HeadlessOutputs(const IntroOptions& options);

// Why the run's outputs cannot be written (see OutputClash): one is the same file as one of the
// seven data files (read or not) or as another output, each frame to dump counting as one.
// Empty when there is no clash.
std::string IntroOutputClash(const IntroOptions& options);

}  // namespace qex::host
