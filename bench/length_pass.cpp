// The unheard pass that tells gusplay a song's length before it plays (ModuleRender::MeasurePasses:
// the player without the card) on each of three shared test modules, loaded once before the
// timing. For comparison: the same pass as a render without a sink (the card silent, its voices
// advanced exactly as in a mix), and the load itself.
#include <benchmark/benchmark.h>

#include <string>

#include "host/music/module_render.h"

namespace {

std::string ModulePath(const char* name) {
  return std::string(QEX_TESTDATA_DIR) + "/mods/" + name;
}

void Pass(benchmark::State& state, const char* name, bool measure) {
  qex::host::ModuleRenderConfig config;
  config.file = ModulePath(name);
  qex::host::ModuleRender render(config);
  std::string reason;
  if (!render.Load(&reason)) {
    state.SkipWithError(reason.c_str());
    return;
  }
  qex::machine::Ticks length = 0;
  for (auto _ : state) {
    constexpr qex::machine::Ticks kLimit = 600 * qex::machine::kTicksPerSecond;
    length = measure ? render.MeasurePasses(kLimit) : render.Render(std::nullopt, kLimit, nullptr);
    benchmark::DoNotOptimize(length);
  }
  state.counters["song_s"] = static_cast<double>(length) / qex::machine::kTicksPerSecond;
}

void LengthPass(benchmark::State& state, const char* name) {
  Pass(state, name, true);
}

void SilentRender(benchmark::State& state, const char* name) {
  Pass(state, name, false);
}

void Load(benchmark::State& state, const char* name) {
  qex::host::ModuleRenderConfig config;
  config.file = ModulePath(name);
  for (auto _ : state) {
    qex::host::ModuleRender render(config);
    std::string reason;
    benchmark::DoNotOptimize(render.Load(&reason));
  }
}

BENCHMARK_CAPTURE(LengthPass, fridge_in_space, "fridge-in-space_from_reg-zbb.mod")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LengthPass, tecnoballz, "tecnoballz.mod")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LengthPass, high_score, "high-score.mod")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SilentRender, fridge_in_space, "fridge-in-space_from_reg-zbb.mod")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, fridge_in_space, "fridge-in-space_from_reg-zbb.mod")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
