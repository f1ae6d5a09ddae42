// The module render as gusplay drives it: stopped between its steps, and alike on every run, so
// that a jump may start it again and drop the sound up to the place.
#include "host/music/module_render.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "machine/audio.h"
#include "support/test_machine.h"

namespace qex::host {
namespace {

class Collect : public machine::AudioSink {
 public:
  void WriteFrames(const std::int16_t* interleaved, std::size_t frames) override {
    samples.insert(samples.end(), interleaved, interleaved + frames * 2);
  }
  std::vector<std::int16_t> samples;
};

ModuleRenderConfig HighScore() {
  ModuleRenderConfig config;
  config.file = std::string(QEX_TESTDATA_DIR "/mods/high-score.mod");
  return config;
}

TEST(ModuleRenderTest, BetweenStepsSeesEveryStepAndCanEndTheRender) {
  QEX_SKIP_WITHOUT_TESTDATA();
  constexpr machine::Ticks kStep = 20 * machine::kTicksPerMs;
  constexpr machine::Ticks kSecond = machine::kTicksPerSecond;
  std::vector<std::int16_t> whole;
  {
    ModuleRender render(HighScore());
    std::string error;
    ASSERT_TRUE(render.Load(&error)) << error;
    Collect sink;
    std::vector<machine::Ticks> seen;
    const machine::Ticks played =
        render.Render(3 * kSecond, 0, &sink, nullptr, [&](machine::Ticks t) {
          seen.push_back(t);
          return t < kSecond;
        });
    EXPECT_EQ(played, kSecond);
    ASSERT_EQ(seen.size(), 50u);
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], (i + 1) * kStep);
    const machine::Ticks start = render.RenderStart();
    EXPECT_EQ(sink.samples.size() / 2,
              machine::OutputFramesBefore(start + kSecond) - machine::OutputFramesBefore(start));
    whole = sink.samples;
  }
  // Another render of the module, from its own load, makes the same sound.
  ModuleRender again(HighScore());
  std::string error;
  ASSERT_TRUE(again.Load(&error)) << error;
  Collect sink;
  EXPECT_EQ(again.Render(kSecond, 0, &sink), kSecond);
  EXPECT_EQ(sink.samples, whole);
}

TEST(ModuleRenderTest, EveryRenderOfOneLoadMakesTheSameSoundAndASkipKeepsItsTail) {
  QEX_SKIP_WITHOUT_TESTDATA();
  constexpr machine::Ticks kSecond = machine::kTicksPerSecond;
  ModuleRender render(HighScore());
  std::string error;
  ASSERT_TRUE(render.Load(&error)) << error;
  // The unheard pass first, as gusplay runs it: the player without the card, nothing heard.
  const machine::Ticks pass = render.MeasurePasses(600 * kSecond);
  EXPECT_EQ(pass, 577ULL * 6 * 23'864 * machine::kTicksPerPitClock);
  Collect first;
  ASSERT_EQ(render.Render(9 * kSecond, 0, &first), 9 * kSecond);
  Collect second;
  ASSERT_EQ(render.Render(9 * kSecond, 0, &second), 9 * kSecond);
  EXPECT_EQ(second.samples, first.samples);
  // Heard from 6.5 s on (the card silent until a little before): the same frames as the tail of
  // the whole; and a jump from the middle of a render, the same again.
  const std::size_t tail = machine::OutputFramesBefore(6 * kSecond + kSecond / 2);
  const std::vector<std::int16_t> expected(first.samples.begin() + 2 * tail, first.samples.end());
  Collect skipped;
  render.SkipTo(6 * kSecond + kSecond / 2);
  render.Render(9 * kSecond, 0, &skipped);
  EXPECT_EQ(skipped.samples, expected);
  Collect jumped;
  bool jumpedOnce = false;
  render.Render(9 * kSecond, 0, &jumped, nullptr, [&](machine::Ticks t) {
    if (t >= kSecond && !jumpedOnce) {
      jumped.samples.clear();
      render.SkipTo(6 * kSecond + kSecond / 2);
      jumpedOnce = true;
    }
    EXPECT_EQ(render.Skipping(), jumpedOnce && t < 6 * kSecond + kSecond / 2);
    return true;
  });
  EXPECT_EQ(jumped.samples, expected);
}

// What a pass measured without the card tells, and leaves for the next render, is what the
// unheard render of the pass tells and leaves: the length, every row read and when, the pass
// ends, and the sound and the card's clock of the render after it.
TEST(ModuleRenderTest, MeasuringThePassesIsTheUnheardRenderOfThem) {
  QEX_SKIP_WITHOUT_TESTDATA();
  constexpr machine::Ticks kSecond = machine::kTicksPerSecond;
  struct Told {
    machine::Ticks length = 0;
    std::vector<std::tuple<machine::Ticks, int, int>> rows;  // when, order position, row
    std::vector<machine::Ticks> passEnds;
    std::vector<std::int16_t> after;
    std::uint64_t chipFrames = 0, nextFrame = 0;
  };
  auto run = [](bool measure) {
    ModuleRender render(HighScore());
    std::string error;
    EXPECT_TRUE(render.Load(&error)) << error;
    render.SetPasses(2);
    Told told;
    told.length = measure ? render.MeasurePasses(600 * kSecond)
                          : render.Render(std::nullopt, 600 * kSecond, nullptr);
    for (const std::vector<RowRead>* rows : {&render.Watch().Rows(), &render.Watch().LaterRows()})
      for (const RowRead& row : *rows)
        told.rows.emplace_back(row.at - render.RenderStart(), row.where.orderPosition,
                               row.where.row);
    told.passEnds = render.Watch().PassEnds();
    Collect sink;
    render.SetPasses(1);
    render.Render(2 * kSecond, 0, &sink);
    told.after = std::move(sink.samples);
    told.chipFrames = render.Card().ChipFrames();
    told.nextFrame = render.Card().NextOutputFrame();
    return told;
  };
  const Told rendered = run(false);
  const Told measured = run(true);
  EXPECT_EQ(measured.length, rendered.length);
  EXPECT_EQ(measured.passEnds.size(), 2u);
  EXPECT_GT(measured.rows.size(), 1'000u);
  EXPECT_EQ(measured.rows, rendered.rows);
  EXPECT_EQ(measured.passEnds, rendered.passEnds);
  EXPECT_EQ(measured.after, rendered.after);
  EXPECT_EQ(measured.chipFrames, rendered.chipFrames);
  EXPECT_EQ(measured.nextFrame, rendered.nextFrame);
}

}  // namespace
}  // namespace qex::host
