// One pass of each test module rendered to memory through the intro's module player and the GF1
// card model (the 14 active voices mixed as the chip mixes them), and the same modules through
// libopenmpt (linear interpolation, no dither), in the same run: the realtime factor of each
// (seconds of sound per second of work) and their ratio.
//
//   build/default/bench/bench_player [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <libopenmpt/libopenmpt.hpp>
#include <map>
#include <string>
#include <vector>

#include "host/common/module_render.h"

namespace {

const char* const kModules[] = {
    "area1-game.mod", "area2-game.mod", "area3-game.mod", "fridge-in-space_from_reg-zbb.mod",
    "high-score.mod", "over-theme.mod", "tecnoballz.mod"};

std::string ModulePath(const std::string& name) {
  return std::string(QEX_TESTDATA_DIR) + "/mods/" + name;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The rendered sound, kept in memory.
class MemorySink : public qex::machine::AudioSink {
 public:
  void WriteFrames(const std::int16_t* interleaved, std::size_t frames) override {
    samples.insert(samples.end(), interleaved, interleaved + 2 * frames);
  }
  std::vector<std::int16_t> samples;
};

struct Result {
  double audioSeconds = 0;
  double bestRealtime = 0;  // the best iteration's seconds of sound per second of work
};
std::map<std::string, Result> ours, theirs;

void Note(std::map<std::string, Result>& results, const std::string& name, double audioSeconds,
          double workSeconds) {
  Result& r = results[name];
  r.audioSeconds = audioSeconds;
  r.bestRealtime = std::max(r.bestRealtime, audioSeconds / workSeconds);
}

void BM_OurPlayer(benchmark::State& state, const std::string& name) {
  double audioSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    qex::host::ModuleRenderConfig config;
    config.file = ModulePath(name);
    qex::host::ModuleRender render(config);
    std::string reason;
    if (!render.Load(&reason)) {
      state.SkipWithError(reason.c_str());
      return;
    }
    MemorySink sink;
    sink.samples.reserve(2 * 44'100 * 300);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    render.Render(std::nullopt, 600 * qex::machine::kTicksPerSecond, &sink);
    const std::chrono::duration<double> work = std::chrono::steady_clock::now() - start;
    audioSeconds = static_cast<double>(sink.samples.size() / 2) / 44'100;
    Note(ours, name, audioSeconds, work.count());
    benchmark::DoNotOptimize(sink.samples.data());
  }
  state.counters["realtime_x"] =
      benchmark::Counter(audioSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Libopenmpt(benchmark::State& state, const std::string& name) {
  const std::vector<std::uint8_t> file = ReadFile(ModulePath(name));
  double audioSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    openmpt::module mod(file);
    mod.set_repeat_count(0);
    mod.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);  // linear
    mod.ctl_set_integer("dither", 0);
    std::vector<std::int16_t> samples;
    samples.reserve(2 * 44'100 * 300);
    std::vector<std::int16_t> block(2 * 1024);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    while (const std::size_t n = mod.read_interleaved_stereo(44'100, 1024, block.data()))
      samples.insert(samples.end(), block.begin(),
                     block.begin() + static_cast<std::ptrdiff_t>(2 * n));
    const std::chrono::duration<double> work = std::chrono::steady_clock::now() - start;
    audioSeconds = static_cast<double>(samples.size() / 2) / 44'100;
    Note(theirs, name, audioSeconds, work.count());
    benchmark::DoNotOptimize(samples.data());
  }
  state.counters["realtime_x"] =
      benchmark::Counter(audioSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* name : kModules) {
    benchmark::RegisterBenchmark((std::string("OurPlayer/") + name).c_str(), BM_OurPlayer, name)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("Libopenmpt/") + name).c_str(), BM_Libopenmpt, name)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%-34s %9s %12s %12s %7s\n", "module (one pass)", "sound s", "ours x RT",
              "openmpt x RT", "ratio");
  double oursTotal = 0, theirsTotal = 0, audioTotal = 0;
  for (const char* name : kModules) {
    if (!ours.count(name) || !theirs.count(name)) continue;
    const Result& a = ours[name];
    const Result& b = theirs[name];
    std::printf("%-34s %9.2f %12.0f %12.0f %7.2f\n", name, a.audioSeconds, a.bestRealtime,
                b.bestRealtime, a.bestRealtime / b.bestRealtime);
    audioTotal += a.audioSeconds;
    oursTotal += a.audioSeconds / a.bestRealtime;
    theirsTotal += b.audioSeconds / b.bestRealtime;
  }
  if (oursTotal > 0 && theirsTotal > 0)
    std::printf("%-34s %9.2f %12.0f %12.0f %7.2f\n", "all", audioTotal, audioTotal / oursTotal,
                audioTotal / theirsTotal, theirsTotal / oursTotal);
  return 0;
}
