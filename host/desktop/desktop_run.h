#pragma once
// The desktop front end: the intro in real time, in a window, with sound.
#include <cstdint>

#include "host/options/options.h"

namespace qex::host {

class AudioOutput;

// Watches a desktop run as it goes, for measurements (bench/desktop_realtime.sh): each call on
// the thread it names, at the moment the event happens, so the watcher takes its own times.
class DesktopRunObserver {
 public:
  virtual ~DesktopRunObserver() = default;
  // Intro thread: the machine reached retrace k (k from 1), before its frame is handed on.
  virtual void OnRetrace(std::uint64_t /*k*/) {}
  // Intro thread: the intro set a video mode.
  virtual void OnModeSet(std::uint8_t /*mode*/) {}
  // Main thread: a frame was just presented in the window.
  virtual void OnPresent() {}
  // Main thread, once, after the run: the sound output, closed, with its counters.
  virtual void OnRunEnd(const AudioOutput& /*audio*/) {}
};

// Runs the intro in real time: the intro on a thread of its own, the timer context on the audio
// thread, the window and the keyboard on the calling (main) thread. Returns the exit code: the
// intro's own (0, 100, 203), 0 when the user ends the run early (window closed, Ctrl+C), or 2
// when an option cannot be used. Without a display it says so on standard error and returns what
// `withoutDisplay` returns for the same options (the front door's choice of what to do instead).
using WithoutDisplay = int (*)(IntroOptions options);
// `observer`, when there is one, watches the run.
int RunDesktop(const IntroOptions& options, WithoutDisplay withoutDisplay,
               DesktopRunObserver* observer = nullptr);

}  // namespace qex::host
