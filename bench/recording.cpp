// How many times faster than real time a whole headless run goes, and the peak memory it takes:
// without recording, and recording to .mkv (FFV1 + FLAC), .mp4 (H.264 + AAC) at 1280 x 960 (the
// default) and 1920 x 1080, and the native form (the 320 x 200 frame buffer, ZMBV + FLAC).
//
//   ./build/default/bench/bench_recording [--benchmark_filter=...]
//
// The run uses the build's default data files (QEX_DATA=DIR to choose others), with the sound
// card when intro.dat is there; the key comes 30 s into the credits, as in a plain headless run.
// Each run is the intro binary in a child process, so that its peak memory is its own. Counters:
// x_realtime, the run's virtual length divided by the wall time it took; peak_MiB, the child's
// largest resident set in MiB (/usr/bin/time -v gives it in KiB as the maximum resident set
// size); file_MB, the file in 10^6 bytes;
// cores, the hardware threads the recorder plans for.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/options/options.h"
#include "host/recording/frame_scaler.h"

namespace {

std::filesystem::path DataDirectory() {
  if (const char* data = std::getenv("QEX_DATA")) return data;
  return std::filesystem::path(QEX_BUILD_DIR) / "data";
}

void WholeIntro(benchmark::State& state, const char* extension, const char* size) {
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("qex-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(scratch);
  qex::host::IntroOptions options;
  options.headless = true;
  options.seedHundredths = 0;
  options.dataDirectory = DataDirectory();
  std::error_code ec;
  if (!std::filesystem::is_directory(options.dataDirectory, ec)) options.dataDirectory = scratch;
  options.noCard = !std::filesystem::exists(options.dataDirectory / "intro.dat", ec);
  options.frameLog = scratch / "frames.log";
  if (*extension != '\0') options.recordFile = scratch / (std::string("run") + extension);
  state.SetLabel(options.noCard ? "no card (no intro.dat)" : "with the card");

  std::uint64_t retraces = 0;
  double wallSeconds = 0, peakMb = 0, fileMb = 0;
  for (auto _ : state) {
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      // The intro binary itself, as a user runs it (and as /usr/bin/time -v measures it). Its
      // text screen would go to standard output; keep the report readable.
      const int devNull = open("/dev/null", O_WRONLY);
      dup2(devNull, STDOUT_FILENO);
      std::vector<std::string> args = {std::string(QEX_BUILD_DIR) + "/host/intro",
                                       "--headless",
                                       "--seed",
                                       "0",
                                       "--data",
                                       options.dataDirectory.string(),
                                       "--frame-log",
                                       options.frameLog.string()};
      if (options.noCard) args.push_back("--no-card");
      if (!options.recordFile.empty()) {
        args.insert(args.end(), {"--record", options.recordFile.string()});
        if (*size != '\0') args.insert(args.end(), {"--record-size", size});
      }
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the run failed");
      break;
    }
    peakMb = std::max(peakMb, static_cast<double>(usage.ru_maxrss) / 1024.0);  // KiB to MiB
    if (!options.recordFile.empty())
      fileMb = static_cast<double>(std::filesystem::file_size(options.recordFile, ec)) / 1e6;
    std::ifstream log(options.frameLog);
    retraces = 0;
    for (std::string line; std::getline(log, line);) ++retraces;
  }
  const double virtualSeconds = static_cast<double>(retraces) / 70.0;
  state.counters["frames"] = static_cast<double>(retraces);
  if (wallSeconds > 0)
    state.counters["x_realtime"] =
        virtualSeconds * static_cast<double>(state.iterations()) / wallSeconds;
  state.counters["peak_MiB"] = peakMb;
  state.counters["file_MB"] = fileMb;
  state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
  std::filesystem::remove_all(scratch, ec);
}

}  // namespace

#define QEX_WHOLE_INTRO(name, extension, size)         \
  BENCHMARK_CAPTURE(WholeIntro, name, extension, size) \
      ->Unit(benchmark::kSecond)                       \
      ->UseRealTime()                                  \
      ->Iterations(1)
QEX_WHOLE_INTRO(no_recording, "", "");
QEX_WHOLE_INTRO(mkv_1280x960, ".mkv", "1280x960");
QEX_WHOLE_INTRO(mkv_1920x1080, ".mkv", "1920x1080");
QEX_WHOLE_INTRO(mkv_native, ".mkv", "native");
QEX_WHOLE_INTRO(mp4_1280x960, ".mp4", "1280x960");
QEX_WHOLE_INTRO(mp4_1920x1080, ".mp4", "1920x1080");

// One frame of the picture scaled to the recording's size (per worker thread).
void ScaleFrame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  qex::host::FrameScaler scaler(w, h);
  std::vector<std::uint8_t> pixels(qex::machine::kFrameBufferBytes);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  qex::machine::PaletteBytes dac{};
  for (std::size_t i = 0; i < dac.size(); ++i) dac[i] = static_cast<std::uint8_t>(i & 63);
  std::vector<std::uint32_t> out(std::size_t(w) * h);
  for (auto _ : state) {
    scaler.Scale(pixels.data(), dac, out.data(), w);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(ScaleFrame)->Args({1280, 960})->Args({1920, 1080})->Args({160, 120});

BENCHMARK_MAIN();
