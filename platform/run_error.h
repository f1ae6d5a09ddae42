#pragma once
// Fatal run-time errors. They end the intro at once: the driver stops what it started and reports
// "Runtime error <code> at <place>." on standard output, and the program ends with the code.
#include <stdexcept>
#include <string>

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
// through. Deliberately no std::exception, so that nothing catches it by accident.
struct RunStopped {};

[[noreturn]] inline void RaiseRunError(int code, const char* place) {
  throw RunError(code, place);
}

}  // namespace qex
