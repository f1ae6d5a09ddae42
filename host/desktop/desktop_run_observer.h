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
  // Main thread: the frame of retrace k was just presented in the window; `heardTicks` is the
  // machine's instant being heard at that moment.
  virtual void OnPresent(std::uint64_t /*k*/, std::uint64_t /*heardTicks*/) {}
  // Main thread: a key went to the intro; a seek to retrace `target` was asked for.
  virtual void OnKeyForIntro() {}
  virtual void OnSeek(std::uint64_t /*target*/) {}
  // Intro thread: the intro took a key, as a key press at this millisecond of the run.
  virtual void OnKeyTaken(std::uint64_t /*ms*/) {}
  // Intro thread: a run that answers a seek shows its first frame, of retrace k.
  virtual void OnSeekAnswered(std::uint64_t /*k*/) {}
  // Main thread, once, after the run: the sound output, closed, with its counters.
  virtual void OnRunEnd(const AudioOutput& /*audio*/) {}
};

}  // namespace qex::host
