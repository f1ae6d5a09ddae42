// bench_desktop_realtime: the desktop front end over one run, watched. It takes the intro's own
// options after the file its measurements go to, runs the intro as `intro` does on a display,
// and writes, after the run: a summary, then one line per retrace, mode set and present.
//
//   bench_desktop_realtime STATS_FILE [intro options]
//
// A scripted user plays along, counting from the first switch to mode 13h: a key for the intro
// every half second from 1 s to 3 s (it ends the credits once they come), then Right at 4 s and
// 6 s, Left at 8 s, Home at 10 s, Right twice at 12 s and 14 s. The summary gives how far the
// picture presented trails the sound heard, each key's time to the first frame presented at or
// after its instant, each seek's time to the present of its target frame, and the processor share.
//
// bench/desktop_realtime.sh runs it in an X server of its own and reads the file.
#include <SDL.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/desktop/audio_output.h"
#include "host/desktop/desktop_run.h"
#include "host/options/options.h"
#include "machine/time.h"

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
  void OnModeSet(std::uint8_t mode) override {
    modeSets_.push_back({lastRetrace_, mode});
    if (mode == 0x13) {
      std::lock_guard lock(mutex_);
      graphics_ = true;
      graphicsSet_.notify_all();
    }
  }
  void OnPresent(std::uint64_t k, std::uint64_t heardTicks) override {
    const std::int64_t now = SteadyNs();
    presentNs_.push_back(now);
    // Picture behind the sound: the instant heard less the frame's own.
    gapsMs_.push_back(
        (static_cast<double>(heardTicks) - static_cast<double>(qex::machine::RetraceInstant(k))) /
        static_cast<double>(qex::machine::kTicksPerMs));
    std::lock_guard lock(mutex_);
    for (Key& key : keys_)
      if (key.takenMs != 0 && key.shownNs == 0 &&
          qex::machine::RetraceInstant(k) >= key.takenMs * qex::machine::kTicksPerMs)
        key.shownNs = now;
    for (Seek& seek : seeks_)
      if (seek.shownNs == 0 && k == seek.target) seek.shownNs = now;
  }
  void OnKeyForIntro() override {
    std::lock_guard lock(mutex_);
    keys_.push_back({SteadyNs(), 0, 0});
  }
  void OnKeyTaken(std::uint64_t ms) override {
    std::lock_guard lock(mutex_);
    for (Key& key : keys_)
      if (key.takenMs == 0) {
        key.takenMs = ms;
        break;
      }
  }
  void OnSeek(std::uint64_t target) override {
    std::lock_guard lock(mutex_);
    seeks_.push_back({target, SteadyNs(), 0});
  }
  // Waits for the first switch to mode 13h, or until `stop`.
  void WaitForGraphics(const std::atomic<bool>& stop) {
    std::unique_lock lock(mutex_);
    while (!graphics_ && !stop.load()) graphicsSet_.wait_for(lock, std::chrono::milliseconds(50));
  }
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

  struct Key {
    std::int64_t pressedNs;
    std::uint64_t takenMs;  // 0: not taken yet
    std::int64_t shownNs;   // the first present at or after its instant; 0: none yet
  };
  struct Seek {
    std::uint64_t target;
    std::int64_t askedNs, shownNs;
  };

  std::string path_;
  bool ran_ = false;
  bool written_ = false;
  std::vector<Retrace> retraces_;        // intro thread
  std::vector<ModeSet> modeSets_;        // intro thread
  std::uint64_t lastRetrace_ = 0;        // intro thread
  std::vector<std::int64_t> presentNs_;  // main thread
  std::vector<double> gapsMs_;           // main thread
  std::mutex mutex_;
  std::condition_variable graphicsSet_;
  bool graphics_ = false;    // under the mutex
  std::vector<Key> keys_;    // under the mutex
  std::vector<Seek> seeks_;  // under the mutex
};

void PushKey(SDL_Keycode key) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.sym = key;
  SDL_PushEvent(&event);
}

// The scripted user (see the top of this file).
void PlayAlong(RunLog& log, const std::atomic<bool>& stop) {
  log.WaitForGraphics(stop);
  const auto start = std::chrono::steady_clock::now();
  struct Step {
    int atMs;
    SDL_Keycode key;
  };
  const Step steps[] = {{1000, SDLK_a},      {1500, SDLK_a},     {2000, SDLK_a},
                        {2500, SDLK_a},      {3000, SDLK_a},     {4000, SDLK_RIGHT},
                        {6000, SDLK_RIGHT},  {8000, SDLK_LEFT},  {10000, SDLK_HOME},
                        {12000, SDLK_RIGHT}, {14000, SDLK_RIGHT}};
  for (const Step& step : steps) {
    while (!stop.load() &&
           std::chrono::steady_clock::now() < start + std::chrono::milliseconds(step.atMs))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (stop.load()) return;
    PushKey(step.key);
  }
}

// Mean, median, 95th percentile and largest of some values.
std::string Summary(std::vector<double> v) {
  if (v.empty()) return "none";
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (double x : v) sum += x;
  char text[160];
  std::snprintf(text, sizeof text, "%zu, mean %.1f, median %.1f, p95 %.1f, min %.1f, max %.1f",
                v.size(), sum / static_cast<double>(v.size()), v[v.size() / 2],
                v[std::min(v.size() - 1, v.size() * 95 / 100)], v.front(), v.back());
  return text;
}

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
  std::fprintf(out, "picture_behind_sound_ms=%s\n", Summary(gapsMs_).c_str());
  {
    std::lock_guard lock(mutex_);
    std::vector<double> keyMs, seekMs;
    for (const Key& k : keys_)
      if (k.shownNs != 0) keyMs.push_back(static_cast<double>(k.shownNs - k.pressedNs) / 1e6);
    std::fprintf(out, "key_to_picture_ms=%s\n", Summary(keyMs).c_str());
    for (const Seek& s : seeks_)
      if (s.shownNs != 0) {
        seekMs.push_back(static_cast<double>(s.shownNs - s.askedNs) / 1e6);
        std::fprintf(out, "seek_to_retrace_%llu_ms=%.1f\n",
                     static_cast<unsigned long long>(s.target), seekMs.back());
      }
    std::fprintf(out, "seek_ms=%s\n", Summary(seekMs).c_str());
  }
  if (retraces_.size() > 1) {
    const Retrace& first = retraces_.front();
    const Retrace& last = retraces_.back();
    std::fprintf(out, "run_cpu_percent=%.1f\n",
                 100.0 * static_cast<double>(last.cpuNs - first.cpuNs) /
                     static_cast<double>(last.wallNs - first.wallNs));
  }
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
  std::atomic<bool> stop{false};
  std::thread user([&] { PlayAlong(log, stop); });
  const int exitCode = qex::host::RunDesktop(options, &NoDisplay, &log);
  stop = true;
  user.join();
  if (log.WriteFailed()) {
    std::fprintf(stderr, "bench_desktop_realtime: cannot write %s\n", log.Path().c_str());
    return exitCode != 0 ? exitCode : 1;
  }
  return exitCode;
}
