#include "tools/gusplay/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>

namespace qex::gusplay {

namespace {

// The state the signal handlers read: written before they are installed, then only through
// atomics (which are lock-free, so async-signal-safe).
constexpr int kKeysFd = STDIN_FILENO;
struct termios savedSettings {};
struct termios keySettings {};
std::atomic<bool> wanted{false};  // a Terminal exists
std::atomic<bool> taken{false};   // the terminal has our settings now
std::atomic<bool> ending{false};  // a signal that ends the process came: the keys stay given back
static_assert(std::atomic<bool>::is_always_lock_free);

// The signals that end the process (after which the terminal must be as it was), and the two
// of a stop: each with the handler it had before.
constexpr std::array<int, 9> kEnding = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
                                        SIGSEGV, SIGBUS,  SIGFPE, SIGILL};
std::array<struct sigaction, kEnding.size()> previousEnding{};
std::array<bool, kEnding.size()> installedEnding{};
struct sigaction previousStop {};
struct sigaction previousContinue {};

bool InForeground() {
  return tcgetpgrp(kKeysFd) == getpgrp();
}

// Async-signal-safe, like everything the handlers call.
void GiveBack(int when) {
  if (taken.exchange(false)) tcsetattr(kKeysFd, when, &savedSettings);
}

void Take() {
  // A process in the background that changed the terminal's settings would be stopped for it.
  if (!wanted.load() || taken.load() || ending.load() || !InForeground()) return;
  if (tcsetattr(kKeysFd, TCSANOW, &keySettings) == 0) taken.store(true);
}

void GiveBackAtExit() {
  GiveBack(TCSADRAIN);
}

void OnEndingSignal(int signal, siginfo_t* info, void* context) {
  ending.store(true);
  GiveBack(TCSANOW);
  std::size_t i = 0;
  while (i < kEnding.size() && kEnding[i] != signal) ++i;
  if (i == kEnding.size()) return;
  const struct sigaction& before = previousEnding[i];
  if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
    before.sa_sigaction(signal, info, context);
  } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN &&
             before.sa_handler != nullptr) {
    before.sa_handler(signal);
  } else {
    // The default: the process ends, by this signal, once the handler returns (a fault comes
    // again from the same instruction).
    sigaction(signal, &before, nullptr);
    raise(signal);
  }
}

void OnStop(int) {
  GiveBack(TCSANOW);
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  raise(SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);  // the stop happens here
  // Going on (SIGCONT took the keys again), or not stopped at all: the system drops a stop of a
  // process group that no shell watches. Either way the keys are ours again.
  stop.sa_handler = &OnStop;
  sigaction(SIGTSTP, &stop, nullptr);
  Take();
}

void OnContinue(int) {
  Take();
}

}  // namespace

Terminal::Terminal() {
  // Started in the background (`gusplay x.mod &`), it takes the keys once it is brought to the
  // foreground (`fg` sends SIGCONT).
  if (isatty(kKeysFd) == 0 || tcgetattr(kKeysFd, &savedSettings) != 0) return;
  keySettings = savedSettings;
  keySettings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keySettings.c_cc[VMIN] = 0;
  keySettings.c_cc[VTIME] = 0;
  static bool atExitRegistered = false;
  if (!atExitRegistered) atExitRegistered = std::atexit(&GiveBackAtExit) == 0;

  for (std::size_t i = 0; i < kEnding.size(); ++i) {
    struct sigaction mine {};
    mine.sa_sigaction = &OnEndingSignal;
    mine.sa_flags = SA_SIGINFO;
    sigemptyset(&mine.sa_mask);
    sigaction(kEnding[i], nullptr, &previousEnding[i]);
    // A signal the process ignores (nohup) stays ignored.
    installedEnding[i] = previousEnding[i].sa_handler != SIG_IGN;
    if (installedEnding[i]) sigaction(kEnding[i], &mine, nullptr);
  }
  struct sigaction stop {};
  stop.sa_handler = &OnStop;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &previousStop);
  struct sigaction go {};
  go.sa_handler = &OnContinue;
  sigemptyset(&go.sa_mask);
  sigaction(SIGCONT, &go, &previousContinue);

  ending.store(false);
  wanted.store(true);
  Take();
  takesKeys_ = true;
}

Terminal::~Terminal() {
  if (!wanted.load()) return;
  wanted.store(false);
  GiveBack(TCSADRAIN);
  sigaction(SIGTSTP, &previousStop, nullptr);
  sigaction(SIGCONT, &previousContinue, nullptr);
  for (std::size_t i = 0; i < kEnding.size(); ++i)
    if (installedEnding[i]) sigaction(kEnding[i], &previousEnding[i], nullptr);
}

std::string Terminal::ReadKeys(std::chrono::milliseconds timeout) {
  std::string bytes;
  // Brought to the foreground without a stop (`fg` of a job started with &): no signal says so.
  if (takesKeys_ && !taken.load()) Take();
  if (!takesKeys_ || !taken.load()) {
    // In the background (or stopped and going on there): no keys; the caller still waits.
    if (timeout.count() > 0) usleep(static_cast<useconds_t>(timeout.count()) * 1000);
    return bytes;
  }
  struct pollfd in {
    kKeysFd, POLLIN, 0
  };
  int wait = static_cast<int>(timeout.count());
  while (poll(&in, 1, wait) > 0) {
    char buffer[64];
    const ssize_t n = (in.revents & POLLIN) != 0 ? read(kKeysFd, buffer, sizeof buffer) : -1;
    if (n <= 0) {
      // The terminal is gone (hung up, closed): no more keys, and no busy waiting on it.
      if ((in.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) takesKeys_ = false;
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
    wait = 0;
  }
  return bytes;
}

int TerminalColumns(int fd) {
  struct winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace qex::gusplay
