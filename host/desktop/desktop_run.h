#pragma once
// The desktop front end: the intro in real time, in a window, with sound.
#include "host/desktop/desktop_run_observer.h"
#include "host/options/options.h"

namespace qex::host {

// Plays the intro in a window (live_run.h): the intro on a thread of its own that owns the whole
// machine, on virtual time paced by the sound; the audio thread only plays the sound made; the
// window and the keyboard on the calling (main) thread. Returns the exit code: the
// intro's own (0, 100, 203), 0 when the user ends the run early (window closed, Ctrl+C), or 2
// when an option cannot be used. Without a display it says so on standard error and returns what
// `withoutDisplay` returns for the same options (the front door's choice of what to do instead).
using WithoutDisplay = int (*)(IntroOptions options);
// `observer`, when there is one, watches the run.
int RunDesktop(const IntroOptions& options, WithoutDisplay withoutDisplay,
               DesktopRunObserver* observer = nullptr);

}  // namespace qex::host
