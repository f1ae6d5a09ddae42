#pragma once
// What `intro` does where there is no display to show it on: it records the intro instead.
#include "host/options/options.h"

namespace qex::host {

// The name of the file a run without a display records to, in the current directory.
inline constexpr const char* kNoDisplayRecording = "intro.mp4";

// Runs the intro headless and records it to `options.recordFile`, or to intro.mp4 in the current
// directory when none is named, with the progress bar on a terminal; then says on standard error
// where the file is. Returns the run's exit code (2 when the recording failed, with its reason).
int RecordInsteadOfDisplay(IntroOptions options);

}  // namespace qex::host
