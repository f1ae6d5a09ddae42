// bench_desktop_realtime: the desktop front end over one run, watched. It takes the intro's own
// options after the file its measurements go to, runs the intro as `intro` does on a display,
// and writes, after the run: a summary, then one line per retrace, mode set and present.
//
//   bench_desktop_realtime STATS_FILE [intro options]
//
// bench/desktop_realtime.sh runs it in an X server of its own and reads the file.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/desktop/audio_output.h"
#include "host/desktop/desktop_run.h"
#include "host/options/options.h"

namespace {

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t ProcessCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The run's events, each with its time; written out at the end of the run.
class RunLog : public qex::host::DesktopRunObserver {
 public:
  explicit RunLog(std::string path) : path_(std::move(path)) {}

  void OnRetrace(std::uint64_t k) override {
    retraces_.push_back({k, SteadyNs(), ProcessCpuNs()});
    lastRetrace_ = k;
  }
  void OnModeSet(std::uint8_t mode) override { modeSets_.push_back({lastRetrace_, mode}); }
  void OnPresent() override { presentNs_.push_back(SteadyNs()); }
  void OnRunEnd(const qex::host::AudioOutput& audio) override {
    ran_ = true;
    Write(audio);
  }

  const std::string& Path() const { return path_; }
  // The run went to its end but the file could not be written.
  bool WriteFailed() const { return ran_ && !written_; }

 private:
  struct Retrace {
    std::uint64_t k;
    std::int64_t wallNs, cpuNs;  // steady clock; the whole process's processor time
  };
  struct ModeSet {
    std::uint64_t afterRetrace;
    int mode;
  };

  void Write(const qex::host::AudioOutput& audio);

  std::string path_;
  bool ran_ = false;
  bool written_ = false;
  std::vector<Retrace> retraces_;        // intro thread
  std::vector<ModeSet> modeSets_;        // intro thread
  std::uint64_t lastRetrace_ = 0;        // intro thread
  std::vector<std::int64_t> presentNs_;  // main thread
};

struct Spread {
  std::size_t count = 0;
  double meanUs = 0, deviationUs = 0, minUs = 0, maxUs = 0;
  std::size_t over2ms = 0;  // intervals more than 2 ms away from the mean
};

Spread IntervalSpread(const std::vector<std::int64_t>& times) {
  Spread s;
  if (times.size() < 2) return s;
  std::vector<double> us;
  for (std::size_t i = 1; i < times.size(); ++i)
    us.push_back(static_cast<double>(times[i] - times[i - 1]) / 1e3);
  s.count = us.size();
  double sum = 0;
  for (double v : us) sum += v;
  s.meanUs = sum / static_cast<double>(us.size());
  double squares = 0;
  for (double v : us) squares += (v - s.meanUs) * (v - s.meanUs);
  s.deviationUs = std::sqrt(squares / static_cast<double>(us.size()));
  s.minUs = *std::min_element(us.begin(), us.end());
  s.maxUs = *std::max_element(us.begin(), us.end());
  for (double v : us) s.over2ms += std::abs(v - s.meanUs) > 2000 ? 1 : 0;
  return s;
}

void RunLog::Write(const qex::host::AudioOutput& audio) {
  std::FILE* out = std::fopen(path_.c_str(), "w");
  if (out == nullptr) return;
  auto spread = [out](const char* name, const Spread& s) {
    std::fprintf(out,
                 "%s_intervals=%zu\n%s_mean_us=%.1f\n%s_stddev_us=%.1f\n%s_min_us=%.1f\n"
                 "%s_max_us=%.1f\n%s_off_by_over_2ms=%zu\n",
                 name, s.count, name, s.meanUs, name, s.deviationUs, name, s.minUs, name, s.maxUs,
                 name, s.over2ms);
  };
  std::vector<std::int64_t> retraceNs;
  for (const Retrace& r : retraces_) retraceNs.push_back(r.wallNs);
  spread("retrace", IntervalSpread(retraceNs));
  spread("present", IntervalSpread(presentNs_));
  const qex::host::AudioStats a = audio.Stats();
  std::fprintf(
      out,
      "audio_device=%d\naudio_blocks=%llu\naudio_block_frames=%llu\n"
      "audio_late_blocks=%llu\naudio_first_block_us=%.1f\naudio_longest_block_us=%.1f\n"
      "audio_blocks_over_half_their_time=%llu\naudio_longest_gap_us=%.1f\n",
      audio.UsedDevice() ? 1 : 0, static_cast<unsigned long long>(a.blocks),
      static_cast<unsigned long long>(a.framesPerBlock),
      static_cast<unsigned long long>(a.lateBlocks), static_cast<double>(a.firstProduceNs) / 1e3,
      static_cast<double>(a.longestProduceNs) / 1e3, static_cast<unsigned long long>(a.slowBlocks),
      static_cast<double>(a.longestGapNs) / 1e3);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::fprintf(out, "peak_rss_kib=%ld\n", usage.ru_maxrss);
  for (const Retrace& r : retraces_)
    std::fprintf(out, "retrace %llu %lld %lld\n", static_cast<unsigned long long>(r.k),
                 static_cast<long long>(r.wallNs), static_cast<long long>(r.cpuNs));
  for (const ModeSet& m : modeSets_)
    std::fprintf(out, "mode %d after_retrace %llu\n", m.mode,
                 static_cast<unsigned long long>(m.afterRetrace));
  for (std::int64_t ns : presentNs_)
    std::fprintf(out, "present %lld\n", static_cast<long long>(ns));
  written_ = std::fclose(out) == 0;
}

// The bench measures a run on a display; without one there is nothing to measure.
int NoDisplay(qex::host::IntroOptions) {
  std::fprintf(stderr, "bench_desktop_realtime: no display to measure the run on\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: bench_desktop_realtime STATS_FILE [intro options]\n");
    return 2;
  }
  RunLog log(argv[1]);
  // The intro's options follow the file: the program name stands in front of them as usual.
  argv[1] = argv[0];
  qex::host::IntroOptions options;
  std::string error;
  if (!qex::host::ParseIntroOptions(argc - 1, argv + 1, &options, &error)) {
    std::fprintf(stderr, "bench_desktop_realtime: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fprintf(stdout, "usage: bench_desktop_realtime STATS_FILE [intro options]\n");
    return 0;
  }
  if (options.headless) {
    std::fprintf(stderr, "bench_desktop_realtime: it measures desktop runs; --headless is none\n");
    return 2;
  }
  const int exitCode = qex::host::RunDesktop(options, &NoDisplay, &log);
  if (log.WriteFailed()) {
    std::fprintf(stderr, "bench_desktop_realtime: cannot write %s\n", log.Path().c_str());
    return exitCode != 0 ? exitCode : 1;
  }
  return exitCode;
}
