#pragma once
// A one-line progress bar for a recording on a terminal: how much of the intro is done, how fast
// the run goes, and how long it still takes.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "machine/pc.h"

namespace qex::host {

// How many retraces a whole run is expected to take. The length is not known in advance, since
// the credits scene runs until a key press; this adds up the fixed sequence before it (two
// pictures held 2,000 ms each, the 768-frame starfield, a picture held 1,500 ms, the 161-frame
// curtain wipe, the 501-frame pattern scene, the 256-frame rings scene and its fade to black of
// at most 64 frames) and then the credits until the key: at `keyAtMs` when given, otherwise 30 s
// into the credits, as the headless run presses it.
std::uint64_t EstimatedRunRetraces(std::optional<std::uint64_t> keyAtMs);

// Intro thread only.
class ProgressMeter : public machine::DisplayObserver {
 public:
  ProgressMeter(std::FILE* out, std::uint64_t expectedRetraces);
  ~ProgressMeter() override;

  // Redraws the line at most ten times a second.
  void OnRetrace(std::uint64_t k, machine::Ticks when, const machine::Vga& vga) override;
  // The switch back to text mode ends the frames: the line is cleared so the closing note
  // starts on a clean line.
  void OnModeSet(std::uint8_t mode) override;
  // Clears the line (once).
  void Clear();

  // The line for `done` of `expected` retraces at `retracesPerSecond`, without the carriage
  // return; the percentage stays below 100 until the run ends.
  static std::string Line(std::uint64_t done, std::uint64_t expected, double retracesPerSecond);

 private:
  std::FILE* out_;
  std::uint64_t expected_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_{};
  bool drawn_ = false;
  bool cleared_ = false;
};

}  // namespace qex::host
