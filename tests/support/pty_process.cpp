/*
 * Runs a command on a new pseudo-terminal so that a test can type, send signals, read the output
 * and wait for the end. The constructor forks twice: pid_ is a session leader that waits, program_
 * is the command below it, whose id comes back through a pipe. Output reaches shown_ only while a
 * reading or waiting method runs. Once Wait has reaped the child it sets pid_ to -1, which keeps
 * the destructor from signalling an id that may be in use again.
 */
#include "support/pty_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace qex::test {

PtyProcess::PtyProcess(const std::vector<std::string>& command, int columns,
                       const std::vector<std::string>& environment) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
    throw std::runtime_error("openpty failed");
  // Taken before the fork, so the program cannot have changed the settings yet.
  tcgetattr(slave_, &atStart_);
  // Everything the child needs is made before fork: after it, only async-signal-safe calls.
  std::vector<std::string> env = environment;
  // Inherited variables go behind the test's own; a lookup that takes the first match, as getenv
  // does, finds the test's value.
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  std::vector<char*> envp, argv;
  // envp and argv point into these strings, so env and args must not change from here on.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = command;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The program runs as under a shell: a session leader owns the terminal and waits, and the
  // program is the foreground process group below it, so that a stop (Ctrl+Z) really stops it
  // (a stop sent to a process group without such a parent would be dropped).
  int pidPipe[2];
  if (pipe(pidPipe) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    // TIOCSCTTY needs a session leader without a controlling terminal, which setsid provides.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, STDIN_FILENO);
    dup2(slave_, STDOUT_FILENO);
    dup2(slave_, STDERR_FILENO);
    if (slave_ > STDERR_FILENO) close(slave_);
    close(master_);
    close(pidPipe[0]);
    const pid_t program = fork();
    if (program == 0) {
      close(pidPipe[1]);
      setpgid(0, 0);
      signal(SIGTTOU, SIG_IGN);  // taking the foreground from the background
      tcsetpgrp(STDIN_FILENO, getpid());
      signal(SIGTTOU, SIG_DFL);
      // No PATH search: command[0] must be a path. A failed start ends with 127, as in a shell.
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    // Done here as well as in the program, so the group exists whichever process runs first.
    setpgid(program, program);
    const ssize_t sent = write(pidPipe[1], &program, sizeof program);
    close(pidPipe[1]);
    int status = 0;
    // Without WUNTRACED a stopped program does not end this wait, only a finished one does.
    while (waitpid(program, &status, 0) < 0) {
    }
    if (sent != sizeof program || WIFEXITED(status))
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
    // Ended by a signal: end by the same one.
    signal(WTERMSIG(status), SIG_DFL);
    kill(getpid(), WTERMSIG(status));
    // Reached only if the signal did not end this process; signal 15 would give 143.
    _exit(128 + WTERMSIG(status));
  }
  // With this copy open, the read below could never see end of file if the child died before
  // writing.
  close(pidPipe[1]);
  if (read(pidPipe[0], &program_, sizeof program_) != sizeof program_) program_ = -1;
  close(pidPipe[0]);
  // Non-blocking, so the loop in ReadAvailable ends when the terminal is empty.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyProcess::~PtyProcess() {
  if (program_ > 0) kill(program_, SIGKILL);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // Only the session leader is this process's child, so only it can be reaped here.
    waitpid(pid_, nullptr, 0);
  }
  close(master_);
  close(slave_);
}

termios PtyProcess::Settings() const {
  termios now{};
  tcgetattr(slave_, &now);
  return now;
}

// A write may take only part of the keys, hence the loop. Keys left over when the terminal accepts
// no more are dropped.
void PtyProcess::Type(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t n = write(master_, keys.data(), keys.size());
    if (n <= 0) return;
    keys.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PtyProcess::Signal(int signal) {
  if (program_ > 0) kill(program_, signal);
}

// waitMs limits the wait for the first byte only; after that everything ready is taken.
void PtyProcess::ReadAvailable(int waitMs) {
  pollfd in{master_, POLLIN, 0};
  if (poll(&in, 1, waitMs) <= 0) return;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return;
    shown_.append(buffer, static_cast<std::size_t>(n));
  }
}

bool PtyProcess::WaitFor(const std::function<bool(const std::string&)>& done,
                         std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Tested before the clock, so even a zero timeout checks once. The condition sees all output
    // since the start, including text matched earlier.
    if (done(shown_)) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    ReadAvailable(10);
  }
}

bool PtyProcess::WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitFor([text](const std::string& s) { return s.find(text) != std::string::npos; },
                 timeout);
}

void PtyProcess::ReadFor(std::chrono::milliseconds time) {
  WaitFor([](const std::string&) { return false; }, time);
}

// Returns the exit status, 128 plus the signal number, or -1 after killing a program that ran out
// of time.
int PtyProcess::Wait(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() >= end) {
      if (program_ > 0) kill(program_, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return -1;
    }
    // Reading on matters: a program facing a full terminal buffer would block and never exit.
    ReadAvailable(10);
  }
  pid_ = -1;
  program_ = -1;
  // Picks up output written between the last read and the exit.
  ReadAvailable(0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Compares the flags and control characters; line speeds are left out.
bool SameTerminalSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace qex::test
