#pragma once
// A program run as from a user's terminal: its standard input, output and error are one
// pseudo-terminal of a given size, on which it is the foreground process group, as a shell
// starts it.
// The test types into it, reads what it shows and looks at the terminal's settings.
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qex::test {

class PtyProcess {
 public:
  // `environment` holds NAME=VALUE entries added to this process's environment.
  PtyProcess(const std::vector<std::string>& command, int columns,
             const std::vector<std::string>& environment = {});
  // Kills the program if it still runs.
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // The terminal's settings now; before the program starts, they are the ones it was given.
  const termios& SettingsAtStart() const { return atStart_; }
  termios Settings() const;

  void Type(std::string_view keys);
  void Signal(int signal);
  // Reads what the program shows until `done` holds of all of it (true) or the time is up.
  bool WaitFor(const std::function<bool(const std::string&)>& done,
               std::chrono::milliseconds timeout);
  bool WaitForText(std::string_view text, std::chrono::milliseconds timeout);
  // Reads for a while.
  void ReadFor(std::chrono::milliseconds time);
  // Everything shown so far.
  const std::string& Shown() const { return shown_; }
  // Waits for the program to end, reading on: its exit code, 128 + N for signal N, or -1 when
  // it was still running (it is then killed).
  int Wait(std::chrono::milliseconds timeout);

 private:
  void ReadAvailable(int waitMs);

  int master_ = -1;
  int slave_ = -1;      // kept open, to read the terminal's settings after the program ends
  pid_t pid_ = -1;      // the session leader, which ends as the program does
  pid_t program_ = -1;  // the program
  termios atStart_{};
  std::string shown_;
};

// Whether two terminal settings are alike in everything a program may change.
bool SameTerminalSettings(const termios& a, const termios& b);

}  // namespace qex::test
