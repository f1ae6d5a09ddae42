#pragma once
// Fatal run-time errors. They end the intro at once: the driver stops what it started and reports
// "Runtime error <code> at <place>." on standard output, and the program ends with the code.
#include <stdexcept>
#include <string>

#include "machine/run_stopped.h"

namespace qex {

inline constexpr int kErrorShortRead = 100;
inline constexpr int kErrorHeapExhausted = 203;

class RunError : public std::runtime_error {
 public:
  RunError(int code, std::string place)
      : std::runtime_error("Runtime error " + std::to_string(code) + " at " + place + "."),
        code_(code),
        place_(std::move(place)) {}
  int Code() const { return code_; }
  const std::string& Place() const { return place_; }

 private:
  int code_;
  std::string place_;
};

// The front end ends the run early (its window was closed, Ctrl+C): thrown out of the waits
// (WaitRetrace, DelayMs). The driver stops the music and gives the timer back, then lets it
// through. The machine's own stop, the one type of it (the one header of the machine that the
// intro sees), so that it passes from the machine's waits through the platform untranslated.
using RunStopped = machine::RunStopped;

[[noreturn]] inline void RaiseRunError(int code, const char* place) {
  throw RunError(code, place);
}

}  // namespace qex
