#pragma once
// The terminal gusplay plays on: its keys, read as they are pressed and not echoed, and its
// width for the position line.
//
// While the keys are taken, the terminal's own settings come back on every way out: when this
// object goes, at exit(), on a signal that ends the process (Ctrl+C, SIGTERM, SIGHUP, Ctrl+\,
// a crash or an abort), and while the process is stopped (Ctrl+Z); the keys are taken again when
// it goes on in the foreground. Ctrl+C and its kin stay signals; a handler that was there before
// (the render's stop on a signal) still gets them after the terminal is restored.
//
// One at a time; made and destroyed on the main thread, read on it.
#include <chrono>
#include <string>

namespace qex::gusplay {

class Terminal {
 public:
  // Takes the keys when standard input is a terminal, while this process is in its foreground.
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Whether key presses reach ReadKeys (in the foreground).
  bool TakesKeys() const { return takesKeys_; }
  // The bytes of the keys pressed: waits up to `timeout` for the first, then takes whatever else
  // is there. Empty when none came (or the process is in the background).
  std::string ReadKeys(std::chrono::milliseconds timeout);

 private:
  bool takesKeys_ = false;
};

// The width in columns of the terminal on `fd`, or 80 when it does not say.
int TerminalColumns(int fd);

}  // namespace qex::gusplay
