/*
 * Estimates how long a run will be and draws its progress from the machine's display callbacks.
 * Each retrace may redraw the line in place, and the return to text mode or Clear closes it for
 * good. The speed comes from the wall clock since construction, so it is an average over the whole
 * run.
 */
#include "host/headless/progress_meter.h"

#include <algorithm>

#include "machine/vga.h"

namespace qex::host {

namespace {

constexpr std::uint64_t MsToRetraces(std::uint64_t ms) {
  // At 70 retraces a second, multiplying first keeps the fraction until the end: 1,500 ms gives
  // 105.
  return ms * 70 / 1000;
}

// Retraces before the credits scene's first frame.
constexpr std::uint64_t kRetracesBeforeCredits =
    MsToRetraces(2'000 + 2'000) + 768 + MsToRetraces(1'500) + 161 + 501 + 256 + 64;
constexpr std::uint64_t kDefaultCreditsMs = 30'000;
constexpr int kBarWidth = 30;

}  // namespace

// The sequence before the credits adds up to 2,135 retraces. A key at 10,000 ms (700) comes
// earlier than that, so the estimate is 2,136; without a key time it is 2,135 + 2,100 + 1 = 4,236.
std::uint64_t EstimatedRunRetraces(std::optional<std::uint64_t> keyAtMs) {
  // The credits scene draws at least one frame and ends on the first frame after the key.
  if (keyAtMs) return std::max(MsToRetraces(*keyAtMs), kRetracesBeforeCredits) + 1;
  return kRetracesBeforeCredits + MsToRetraces(kDefaultCreditsMs) + 1;
}

ProgressMeter::ProgressMeter(std::FILE* out, std::uint64_t expectedRetraces,
                             std::function<std::uint64_t()> outputBytes)
    : out_(out),
      expected_(std::max<std::uint64_t>(expectedRetraces, 1)),
      outputBytes_(std::move(outputBytes)),
      start_(std::chrono::steady_clock::now()) {}

ProgressMeter::~ProgressMeter() {
  Clear();
}

std::string ProgressMeter::Line(std::uint64_t done, std::uint64_t expected,
                                double retracesPerSecond, std::uint64_t bytes, bool finished) {
  expected = std::max<std::uint64_t>(expected, 1);
  // The estimate can fall short, so a run past it waits at 99 until it is finished.
  const std::uint64_t percent = finished ? 100 : std::min<std::uint64_t>(done * 100 / expected, 99);
  const int filled =
      finished ? kBarWidth
               : static_cast<int>(std::min<std::uint64_t>(done, expected) * kBarWidth / expected);
  std::string line = "recording [";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(kBarWidth - filled), '.');
  char text[128];
  std::snprintf(text, sizeof text, "] %3llu%%", static_cast<unsigned long long>(percent));
  line += text;
  // Decimal units, as the README gives the sizes.
  if (bytes < 1'000'000)
    std::snprintf(text, sizeof text, "  %5.0f kB", static_cast<double>(bytes) / 1e3);
  else
    std::snprintf(text, sizeof text, "  %5.1f MB", static_cast<double>(bytes) / 1e6);
  line += text;
  if (retracesPerSecond > 0) {
    std::snprintf(text, sizeof text, "  %5.0f fps  %5.1fx", retracesPerSecond,
                  retracesPerSecond / 70.0);
    line += text;
    if (!finished) {
      // The subtraction is unsigned and would wrap once done passes expected, hence the test. With
      // 700 retraces left at 140 a second, the line says 0:05.
      const double left =
          static_cast<double>(expected > done ? expected - done : 0) / retracesPerSecond;
      const auto seconds = static_cast<long long>(left + 0.5);
      std::snprintf(text, sizeof text, "  %lld:%02lld left", seconds / 60, seconds % 60);
      line += text;
    }
  }
  return line;
}

void ProgressMeter::Draw(std::uint64_t k, bool finished) {
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // The first fifth of a second says too little of the speed to show it, until the end.
  const double rate =
      seconds > 0.2 || (finished && seconds > 0) ? static_cast<double>(k) / seconds : 0.0;
  const std::uint64_t bytes = outputBytes_ ? outputBytes_() : 0;
  // \x1b[K clears what a longer earlier line left.
  std::fprintf(out_, "\r%s\x1b[K%s", Line(k, expected_, rate, bytes, finished).c_str(),
               finished ? "\n" : "");
  std::fflush(out_);
  drawn_ = true;
  lastDraw_ = now;
}

void ProgressMeter::OnRetrace(std::uint64_t k, machine::Ticks, const machine::Vga&) {
  // Noted even when no drawing follows, so that the final line counts the retraces skipped by the
  // 100 ms limit.
  last_ = k;
  if (cleared_) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  Draw(k, false);
}

void ProgressMeter::OnModeSet(std::uint8_t mode) {
  // A text mode set before the first drawn frame ends nothing.
  if (mode != machine::Vga::kModeText || !drawn_ || cleared_) return;
  Draw(last_, true);
  cleared_ = true;  // the line is ended: nothing to clear
}

void ProgressMeter::Clear() {
  // Disconnect and the destructor may both come here; only the first call writes.
  if (cleared_ || !drawn_) return;
  std::fputs("\r\x1b[K", out_);
  std::fflush(out_);
  cleared_ = true;
}

}  // namespace qex::host
