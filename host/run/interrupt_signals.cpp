#include "host/run/interrupt_signals.h"

#include <array>
#include <atomic>
#include <cstdio>

namespace qex::host {

namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

// Set by the handler, which may do nothing else: a lock-free atomic is async-signal-safe.
std::atomic<int> caughtSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void NoteSignal(int signal) {
  int none = 0;
  caughtSignal.compare_exchange_strong(none, signal);
}

}  // namespace

InterruptSignals::InterruptSignals() {
  caughtSignal.store(0);
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction now {};
    now.sa_handler = &NoteSignal;
    sigemptyset(&now.sa_mask);
    sigaction(kSignals[i], nullptr, &previous_[i]);
    if (previous_[i].sa_handler == SIG_IGN) continue;
    sigaction(kSignals[i], &now, nullptr);
  }
}

InterruptSignals::~InterruptSignals() {
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  // Also a signal that came too late to stop the run (its outputs finished) ends the process as
  // it would have. What was written to the text screen is not lost with it.
  if (const int signal = Caught(); signal != 0) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::raise(signal);
  }
}

void InterruptSignals::Watch(machine::Pc& pc) {
  pc_ = &pc;
  pc.AddDisplayObserver(this);
}

void InterruptSignals::OnRetrace(std::uint64_t, machine::Ticks, const machine::Vga&) {
  if (Caught() != 0 && !pc_->StopRequested()) pc_->RequestStop();
}

int InterruptSignals::Caught() const {
  return caughtSignal.load();
}

const char* InterruptSignals::Name(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

void IgnoreBrokenPipe() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace qex::host
