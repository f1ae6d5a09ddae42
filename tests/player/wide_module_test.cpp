// Modules of more channels than the 14 voices of 44,100 Hz: the player runs one voice per
// channel, at the chip's rate for that many (617,400 / N frames a second), and programs each
// voice's frequency control for that rate, so that every channel plays its note in tune.
#include <gtest/gtest.h>

#include "host/music/module_render.h"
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

}  // namespace
}  // namespace qex
