// Modules of more channels than the 14 voices of 44,100 Hz: the player runs one voice per
// channel, at the chip's rate for that many (617,400 / N frames a second), and programs each
// voice's frequency control for that rate, so that every channel plays its note in tune.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/music/module_render.h"
#include "machine/gf1_mix.h"
#include "player/module_image_loader.h"
#include "player/player_lifetime.h"
#include "player/player_tables.h"
#include "support/module_builder.h"
#include "support/player_fixture.h"
#include "support/test_machine.h"

namespace qex {
namespace {

// Channel c plays note 12 + c % 24 (C-2 and up), each on a long one-shot sample.
std::uint16_t NoteOf(int channel) {
  return NotePeriods[static_cast<std::size_t>(12 + channel % 24)];
}

std::vector<std::uint8_t> WideModule(int channels) {
  test::ModuleBuilder b;
  b.Layout(std::to_string(channels) + "CH", channels).Sample(1, test::WaveSample(60'000));
  for (int c = 0; c < channels; ++c) b.Cell(0, 0, c, 1, NoteOf(c));
  return b.Build();
}

TEST(WideModuleTest, TheTraceShowsTheActiveVoicesAndTheFrequencyControlsForTheirRate) {
  for (const int channels : {16, 20, 32}) {
    test::PlayerFixture f;
    f.card().ClearLog();
    ASSERT_TRUE(LoadModuleImage(WideModule(channels)).loaded);
    std::vector<int> activeVoices;
    for (const test::Gf1Access& a : f.card().Writes())
      if (a.reg == gf1reg::kActiveVoices) activeVoices.push_back(a.value);
    EXPECT_EQ(activeVoices, std::vector<int>{0xC0 | (channels - 1)}) << channels;
    StartPlayback();
    f.FirstRow();
    for (int c = 0; c < channels; ++c)
      EXPECT_EQ(f.card().VoiceRegister(c, gf1reg::kFrequencyControl),
                FrequencyControlOf(NoteOf(c), channels))
          << channels << " channels, voice " << c;
    StopPlayback();
  }
}

TEST(WideModuleTest, EveryChannelOfA16And32ChannelModulePlaysItsNoteInTune) {
  for (const int channels : {16, 32}) {
    test::TemporaryDirectory dir;
    dir.Write("wide.mod", WideModule(channels));
    host::ModuleRenderConfig config;
    config.file = dir.Path() / "wide.mod";
    host::ModuleRender render(config);
    std::string error;
    ASSERT_TRUE(render.Load(&error)) << error;
    // Where each voice is at two ticks during the first row's notes, and the chip frames between.
    std::vector<std::uint32_t> first(channels), second(channels);
    std::uint64_t firstFrames = 0, secondFrames = 0;
    std::vector<std::uint16_t> volumes(channels);
    int tick = 0;
    render.OnTick([&](machine::Ticks) {
      ++tick;
      auto take = [&](std::vector<std::uint32_t>& at, std::uint64_t& frames) {
        for (int c = 0; c < channels; ++c) at[c] = render.Card().Voice(c).position;
        frames = render.Card().ChipFrames();
      };
      if (tick == 7) take(first, firstFrames);
      if (tick == 12) {
        take(second, secondFrames);
        for (int c = 0; c < channels; ++c) volumes[c] = render.Card().Voice(c).volume;
      }
    });
    render.Render(300 * machine::kTicksPerMs, 0, nullptr);
    EXPECT_EQ(render.Card().ActiveVoices(), channels);
    const double framesPerSecond = 617'400.0 / channels;
    const std::uint64_t frames = secondFrames - firstFrames;
    ASSERT_GT(frames, 0u);
    for (int c = 0; c < channels; ++c) {
      // Samples played a second, against the Amiga's rate for the note.
      const double rate =
          (second[c] - first[c]) / 512.0 / static_cast<double>(frames) * framesPerSecond;
      const double amiga = 3'546'895.0 / NoteOf(c);
      EXPECT_NEAR(rate / amiga, 1.0, 0.005) << channels << " channels, channel " << c;
      EXPECT_GT(volumes[c], 0x800) << channels << " channels, channel " << c << " sounds";
    }
  }
}

class Collect : public machine::AudioSink {
 public:
  void WriteFrames(const std::int16_t* interleaved, std::size_t frames) override {
    samples.insert(samples.end(), interleaved, interleaved + 2 * frames);
  }
  std::vector<std::int16_t> samples;
};

// At 32 voices the chip's 19,293.75 frames a second are brought to the 44,100 Hz stream in
// integer arithmetic: the same sound on every mixer path (the browser build's is the portable
// one).
TEST(WideModuleTest, A32ChannelModuleSoundsTheSameOnEveryMixerPath) {
  test::TemporaryDirectory dir;
  test::ModuleBuilder b;
  b.Layout("32CH", 32).Sample(1, test::WaveSample(3000)).Sample(2, test::WaveSample(500, 40, 7));
  for (int c = 0; c < 32; ++c) {
    b.Cell(0, 0, c, static_cast<std::uint8_t>(1 + c % 2), NoteOf(c));
    b.Cell(0, 4, c, 0, 0, 0x4, 0x37);  // vibrato
    b.Cell(0, 8, c, static_cast<std::uint8_t>(2 - c % 2), NoteOf(c + 5), 0xC, 20);
  }
  dir.Write("wide.mod", b.Build());
  const machine::gf1::MixPath saved = machine::gf1::CurrentMixPath();
  std::vector<std::int16_t> portable;
  for (const machine::gf1::MixPath path : machine::gf1::kMixPaths) {
    if (!machine::gf1::UseMixPath(path)) continue;
    host::ModuleRenderConfig config;
    config.file = dir.Path() / "wide.mod";
    host::ModuleRender render(config);
    std::string error;
    ASSERT_TRUE(render.Load(&error)) << error;
    Collect sink;
    render.Render(machine::kTicksPerSecond, 0, &sink);
    ASSERT_EQ(sink.samples.size(), 2u * 44'100);
    if (path == machine::gf1::MixPath::kPortable) {
      EXPECT_GT(std::count_if(sink.samples.begin(), sink.samples.end(),
                              [](std::int16_t v) { return v > 1000 || v < -1000; }),
                10'000);
      portable = sink.samples;
    } else {
      EXPECT_EQ(sink.samples, portable) << machine::gf1::MixPathName(path);
    }
  }
  machine::gf1::UseMixPath(saved);
}

}  // namespace
}  // namespace qex
