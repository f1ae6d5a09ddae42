#pragma once
// The watcher of a desktop run (desktop_run.h), apart from the run itself, so that the run's
// parts (live_run.h) report to it without reaching up to the run.
#include <cstdint>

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

}  // namespace qex::host
