/*
 * Draws a recording's progress on one terminal line. The estimate turns the run's known lengths
 * into retraces at 70 a second; the meter measures each retrace number against it and overwrites
 * its line in place. Clearing is final: once a drawn line has been wiped, later retraces draw
 * nothing.
 */
#include "host/recording/progress_meter.h"

#include <algorithm>

#include "machine/vga.h"

namespace qex::host {

namespace {

// Multiplies before it divides, so 1,500 ms gives 105 retraces; a fraction of a retrace is
// dropped.
constexpr std::uint64_t MsToRetraces(std::uint64_t ms) {
  return ms * 70 / 1000;
}

// Retraces before the credits scene's first frame.
constexpr std::uint64_t kRetracesBeforeCredits =
    MsToRetraces(2'000 + 2'000) + 768 + MsToRetraces(1'500) + 161 + 501 + 256 + 64;
constexpr std::uint64_t kDefaultCreditsMs = 30'000;
constexpr int kBarWidth = 30;

}  // namespace

// The part before the credits adds up to 280 + 768 + 105 + 982 = 2,135 retraces. Without a key
// time the result is 2,135 + 2,100 + 1 = 4,236; a key at 10,000 ms (retrace 700) falls before the
// credits, so it gives 2,136.
std::uint64_t EstimatedRunRetraces(std::optional<std::uint64_t> keyAtMs) {
  // The credits scene draws at least one frame and ends on the first frame after the key.
  if (keyAtMs) return std::max(MsToRetraces(*keyAtMs), kRetracesBeforeCredits) + 1;
  return kRetracesBeforeCredits + MsToRetraces(kDefaultCreditsMs) + 1;
}

ProgressMeter::ProgressMeter(std::FILE* out, std::uint64_t expectedRetraces)
    : out_(out),
      expected_(std::max<std::uint64_t>(expectedRetraces, 1)),
      start_(std::chrono::steady_clock::now()) {}

ProgressMeter::~ProgressMeter() {
  Clear();
}

std::string ProgressMeter::Line(std::uint64_t done, std::uint64_t expected,
                                double retracesPerSecond) {
  expected = std::max<std::uint64_t>(expected, 1);
  // A run longer than the estimate stays at 99 % with a full bar and no time left, since the bar
  // and the remainder are clamped too.
  const std::uint64_t percent = std::min<std::uint64_t>(done * 100 / expected, 99);
  const int filled =
      static_cast<int>(std::min<std::uint64_t>(done, expected) * kBarWidth / expected);
  std::string line = "recording [";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(kBarWidth - filled), '.');
  char tail[96];
  if (retracesPerSecond > 0) {
    const double left =
        static_cast<double>(expected > done ? expected - done : 0) / retracesPerSecond;
    const auto seconds = static_cast<long long>(left + 0.5);
    std::snprintf(tail, sizeof tail, "] %3llu%%  %5.0f fps  %lld:%02lld left",
                  static_cast<unsigned long long>(percent), retracesPerSecond, seconds / 60,
                  seconds % 60);
  } else {
    std::snprintf(tail, sizeof tail, "] %3llu%%", static_cast<unsigned long long>(percent));
  }
  return line + tail;
}

void ProgressMeter::OnRetrace(std::uint64_t k, machine::Ticks, const machine::Vga&) {
  if (cleared_) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // In the first 0.2 s the rate is too rough to show; zero makes Line leave out speed and time.
  const double rate = seconds > 0.2 ? static_cast<double>(k) / seconds : 0.0;
  // \x1b[K clears what a longer earlier line left.
  std::fprintf(out_, "\r%s\x1b[K", Line(k, expected_, rate).c_str());
  std::fflush(out_);
  drawn_ = true;
  lastDraw_ = now;
}

void ProgressMeter::OnModeSet(std::uint8_t mode) {
  if (mode == machine::Vga::kModeText && drawn_) Clear();
}

void ProgressMeter::Clear() {
  if (cleared_ || !drawn_) return;
  std::fputs("\r\x1b[K", out_);
  std::fflush(out_);
  cleared_ = true;
}

}  // namespace qex::host
