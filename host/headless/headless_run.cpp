#include "host/headless/headless_run.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/headless/headless_outputs.h"
#include "host/run/interrupt_signals.h"
#include "host/run/run_outputs.h"
#include "host/run/run_session.h"
#include "machine/pc.h"

namespace qex::host {

namespace {

int Refuse(const std::string& reason) {
  std::fprintf(stderr, "intro: %s\n", reason.c_str());
  return 2;
}

// Why the run must not start: no data directory, or an output that would destroy an input or
// another output. Empty when it may.
std::string RunRefusal(const IntroOptions& options) {
  std::error_code ec;
  if (!std::filesystem::is_directory(options.dataDirectory, ec))
    return "there is no data directory '" + options.dataDirectory.string() + "'";
  return IntroOutputClash(options);
}

// A write that fails stops the run at its next retrace: the run's outputs go all together
// (run_outputs.h), and playing on to the end (minutes, with a late --key-at) would make nothing.
class StopOnFailedOutput : public machine::DisplayObserver {
 public:
  StopOnFailedOutput(machine::Pc& pc, const RunOutputs& outputs) : pc_(pc), outputs_(outputs) {
    pc_.AddDisplayObserver(this);
  }
  ~StopOnFailedOutput() override { pc_.RemoveDisplayObserver(this); }
  void OnRetrace(std::uint64_t, machine::Ticks, const machine::Vga&) override {
    if (!pc_.StopRequested() && outputs_.AnyFailed()) pc_.RequestStop();
  }

 private:
  machine::Pc& pc_;
  const RunOutputs& outputs_;
};

constexpr std::uint64_t kDefaultKeyDelayMs = 30'000;

// The key press of a headless run: at --key-at, or without it once the credits scene (the only
// key test) has run 30 s. Lives as long as the run.
class HeadlessKey {
 public:
  HeadlessKey(machine::Pc& pc, std::optional<std::uint64_t> keyAtMs) {
    if (keyAtMs)
      pc.ScheduleKeyPress(*keyAtMs * machine::kTicksPerMs);
    else
      pc.SetKeyQueryHook(&PressLaterOnFirstQuery, &armed_);
  }

 private:
  static void PressLaterOnFirstQuery(machine::Pc& pc, void* context) {
    bool& armed = *static_cast<bool*>(context);
    if (armed) return;
    armed = true;
    pc.ScheduleKeyPress(pc.GetClock().Now() + kDefaultKeyDelayMs * machine::kTicksPerMs);
  }
  bool armed_ = false;
};

}  // namespace

int RunHeadless(const IntroOptions& options) {
  // Nothing is written, not even a directory, before every output is known to be a file of its
  // own: an output named like an input would destroy it.
  if (const std::string refusal = RunRefusal(options); !refusal.empty()) return Refuse(refusal);
  // A signal stops the run instead of the process, so that the outputs can be removed. Made
  // first, so that it passes the signal on once everything else is gone.
  InterruptSignals signals;
  RunOutputs outputs = HeadlessOutputs(options);
  if (std::string error; !outputs.Open(&error)) return Refuse(error);

  RunSession session(options);
  signals.Watch(session.Pc());
  const HeadlessKey key(session.Pc(), options.keyAtMs);
  outputs.Connect(session);
  RunSession::Outcome run;
  {
    // Only a signal or a failed write stops a headless run.
    const StopOnFailedOutput stopOnFailure(session.Pc(), outputs);
    run = session.RunIntro();
  }
  outputs.Disconnect();

  // A run cut short by a signal keeps none of the files it had begun: each would be half-written.
  // The frames dumped so far are whole and stay.
  if (const int signal = signals.Caught(); signal != 0) {
    outputs.Abandon();
    std::fprintf(stderr, "intro: stopped by %s; the unfinished outputs are removed\n",
                 InterruptSignals::Name(signal));
    return InterruptSignals::ExitCode(signal);
  }
  if (!run.failure.empty()) {
    outputs.Abandon();
    std::fprintf(stderr, "intro: %s\n", run.failure.c_str());
    return 1;
  }
  if (std::string error; !outputs.Finish(&error)) {
    std::fprintf(stderr, "intro: %s\n", error.c_str());
    return run.exitCode == 0 ? 2 : run.exitCode;
  }
  return run.exitCode;
}

}  // namespace qex::host
