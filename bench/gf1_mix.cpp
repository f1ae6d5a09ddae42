// How many voice-samples a second the GF1 model mixes: every active voice playing a looped
// 8-bit sample, rendered in blocks the size of one 50 Hz player tick.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "machine/gf1.h"

namespace {

using qex::machine::Ticks;
namespace reg = qex::machine::gf1::reg;

struct ManualTime final : qex::machine::TimeSource {
  Ticks now = 0;
  Ticks Now() const override { return now; }
};

constexpr std::uint16_t kBase = 0x220;

class Card {
 public:
  explicit Card(int voices) : card_(time_, qex::machine::Gf1Config{kBase}) {
    Write8(reg::kReset, 0x07);
    Write8(reg::kActiveVoices, static_cast<std::uint8_t>(0xC0 | (voices - 1)));
    // 64 KiB of pseudo-random samples.
    std::uint32_t seed = 12345;
    for (std::uint32_t a = 0; a < 65'536; ++a) {
      seed = seed * 1'103'515'245u + 12'345u;
      Write16(reg::kDramAddressLow, static_cast<std::uint16_t>(a));
      Write8(reg::kDramAddressHigh, 0);
      card_.Out8(kBase + 0x107, static_cast<std::uint8_t>(seed >> 24));
    }
    for (int v = 0; v < voices; ++v) {
      const std::uint32_t start = static_cast<std::uint32_t>(v) * 4096;
      card_.Out8(kBase + 0x102, static_cast<std::uint8_t>(v));
      WriteAddress(reg::kCurrentHigh, start);
      WriteAddress(reg::kLoopStartHigh, start + 1000);
      WriteAddress(reg::kEndHigh, start + 4000);
      Write16(reg::kFrequencyControl, static_cast<std::uint16_t>(191 + 97 * v));
      Write16(reg::kCurrentVolume, static_cast<std::uint16_t>(0xC000 + 0x100 * v));
      Write8(reg::kPan, static_cast<std::uint8_t>(v & 15));
      Write8(reg::kVoiceControl, 0x08);  // looping
    }
  }
  // Renders the next n output frames.
  void Render(std::uint64_t frames) {
    time_.now += frames * qex::machine::kTicksPerOutputSample;
    card_.RenderUntil(time_.now, nullptr);
  }

 private:
  void Write8(std::uint8_t r, std::uint8_t v) {
    card_.Out8(kBase + 0x103, r);
    card_.Out8(kBase + 0x105, v);
  }
  void Write16(std::uint8_t r, std::uint16_t v) {
    card_.Out8(kBase + 0x103, r);
    card_.Out16(kBase + 0x104, v);
  }
  void WriteAddress(std::uint8_t highReg, std::uint32_t address) {
    Write16(highReg, static_cast<std::uint16_t>(address >> 7));
    Write16(static_cast<std::uint8_t>(highReg + 1),
            static_cast<std::uint16_t>((address & 0x7F) << 9));
  }

  ManualTime time_;
  qex::machine::Gf1 card_;
};

// Voice-samples per second at 14 voices (44,100 Hz, no resampling) and at 32 (19,293.75 Hz
// resampled to 44,100 Hz).
void BM_Gf1Mix(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  Card card(voices);
  constexpr std::uint64_t kTickFrames = 882;  // one 50 Hz tick of output
  std::uint64_t chipFrames = 0;
  for (auto _ : state) {
    card.Render(kTickFrames);
    chipFrames += kTickFrames * 14 / static_cast<std::uint64_t>(voices);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(chipFrames) * voices);
  state.counters["voice_samples_per_s"] =
      benchmark::Counter(static_cast<double>(chipFrames) * voices, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Gf1Mix)->Arg(14)->Arg(32);

}  // namespace

BENCHMARK_MAIN();
