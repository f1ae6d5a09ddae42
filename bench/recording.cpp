// How many times faster than real time a whole headless run goes: without recording, and
// recording to .mkv (FFV1 + FLAC) and .mp4 (H.264 + AAC) at the default 1280 x 960.
//
//   ./build/default/bench/bench_recording [--benchmark_filter=...]
//
// The run uses the build's default data files (QEX_DATA=DIR to choose others), with the sound
// card when intro.dat is there; the key comes 30 s into the credits, as in a plain headless run.
// The counter x_realtime is the run's virtual length divided by the wall time it took.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/headless/headless_run.h"
#include "host/recording/frame_scaler.h"

namespace {

std::filesystem::path DataDirectory() {
  if (const char* data = std::getenv("QEX_DATA")) return data;
  return std::filesystem::path(QEX_BUILD_DIR) / "data";
}

void WholeIntro(benchmark::State& state, const char* extension) {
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

  // The intro's text screen would go to standard output; keep the report readable.
  std::fflush(stdout);
  const int savedOut = dup(STDOUT_FILENO);
  const int devNull = open("/dev/null", O_WRONLY);
  std::uint64_t retraces = 0;
  double wallSeconds = 0;
  for (auto _ : state) {
    dup2(devNull, STDOUT_FILENO);
    const auto start = std::chrono::steady_clock::now();
    const int exitCode = qex::host::RunHeadless(options);
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fflush(stdout);
    dup2(savedOut, STDOUT_FILENO);
    if (exitCode != 0) {
      state.SkipWithError("the run failed");
      break;
    }
    std::ifstream log(options.frameLog);
    retraces = 0;
    for (std::string line; std::getline(log, line);) ++retraces;
  }
  close(devNull);
  close(savedOut);
  const double virtualSeconds = static_cast<double>(retraces) / 70.0;
  state.counters["frames"] = static_cast<double>(retraces);
  if (wallSeconds > 0)
    state.counters["x_realtime"] =
        virtualSeconds * static_cast<double>(state.iterations()) / wallSeconds;
  std::filesystem::remove_all(scratch, ec);
}

}  // namespace

BENCHMARK_CAPTURE(WholeIntro, no_recording, "")
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(WholeIntro, mkv, ".mkv")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(WholeIntro, mp4, ".mp4")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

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
