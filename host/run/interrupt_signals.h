#pragma once
// Ctrl+C (SIGINT), SIGTERM and SIGHUP during a run on the virtual clock: instead of ending the
// process where it stands, with its outputs half-written, the signal ends the run. The handler
// only notes the signal; at the machine's next retrace the run is asked to stop
// (Pc::RequestStop), its waits end with RunStopped, and the front end removes what it had begun.
// When this object goes, it gives the signal to whatever handled it before (by default, the end
// of the process), so that whoever started the program sees it ended by that signal: make it
// before everything that has to be cleaned up first.
//
// One at a time, on the intro thread. A signal the process ignores (nohup) stays ignored. The
// only handlers of these signals: every output that is written under a temporary name (the
// recording too) goes when the stopped run drops it.
#include <csignal>
#include <cstdint>

#include "machine/pc.h"

namespace qex::host {

class InterruptSignals : public machine::DisplayObserver {
 public:
  InterruptSignals();
  // Puts the earlier handlers back and raises a signal that came again.
  ~InterruptSignals() override;
  InterruptSignals(const InterruptSignals&) = delete;
  InterruptSignals& operator=(const InterruptSignals&) = delete;

  // Watches the run's PC (as a display observer, so it must outlive the PC or leave it first):
  // the run stops at the first retrace after a signal.
  void Watch(machine::Pc& pc);
  void OnRetrace(std::uint64_t k, machine::Ticks when, const machine::Vga& vga) override;

  // The signal that came, or 0.
  int Caught() const;
  // "SIGINT", "SIGTERM" or "SIGHUP".
  static const char* Name(int signal);
  // The exit code a shell shows for a process ended by the signal: for a front end to return,
  // in case an earlier handler lets the process go on.
  static int ExitCode(int signal) { return 128 + signal; }

 private:
  struct sigaction previous_[3] = {};
  machine::Pc* pc_ = nullptr;
};

// Standard output closed early (`intro --headless --record r.mkv | head -1`) must not cost an
// output file: by default the next write to it would end the process by SIGPIPE, leaving a
// temporary behind and the output unmade. After this call such a write only fails (EPIPE), the
// text is lost, and the run goes on to finish its files as it would have. For the whole process,
// from the start of main.
void IgnoreBrokenPipe();

}  // namespace qex::host
