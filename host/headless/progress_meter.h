#pragma once
// A one-line progress bar for a recording on a terminal, as ffmpeg shows one: how much of the
// intro is done, how fast the run goes (frames a second, and times real time), how large the
// file is so far, and how long the rest takes.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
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
  // `outputBytes` says how large the file is so far (intro thread).
  ProgressMeter(std::FILE* out, std::uint64_t expectedRetraces,
                std::function<std::uint64_t()> outputBytes);
  ~ProgressMeter() override;

  // Redraws the line at most ten times a second.
  void OnRetrace(std::uint64_t k, machine::Ticks when, const machine::Vga& vga) override;
  // The switch back to text mode ends the frames: the line is drawn a last time, at 100 %, and
  // ended, so that the closing note starts on a line of its own.
  void OnModeSet(std::uint8_t mode) override;
  // Clears the line (once), unless it was ended.
  void Clear();

  // The line for `done` of `expected` retraces at `retracesPerSecond` (0: not known yet) with
  // `bytes` written, without the carriage return. The percentage stays below 100 until
  // `finished`; then the bar is full and says 100 %.
  static std::string Line(std::uint64_t done, std::uint64_t expected, double retracesPerSecond,
                          std::uint64_t bytes, bool finished);

 private:
  void Draw(std::uint64_t k, bool finished);

  std::FILE* out_;
  std::uint64_t expected_;
  std::function<std::uint64_t()> outputBytes_;
  std::uint64_t last_ = 0;  // the last retrace seen
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_{};
  bool drawn_ = false;
  bool cleared_ = false;
};

}  // namespace qex::host
