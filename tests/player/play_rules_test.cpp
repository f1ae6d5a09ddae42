// The two rule sets next to libopenmpt, which follows ProTracker 2.3: each rule where they differ
// plays a small module, rendered by gusplay's engine under each rule set and by libopenmpt, and
// compared tick by tick: the order position and row at every tick's time, and where the rule is
// about pitch or volume, the note's frequency and level measured in both renders. ProTracker's
// rules agree with libopenmpt on every rule; the intro's rules differ where the table says.
#include "player/play_rules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <libopenmpt/libopenmpt.hpp>
#include <string>
#include <vector>

#include "host/music/module_render.h"
#include "host/music/pass_watch.h"
#include "machine/audio.h"
#include "platform/time.h"
#include "support/module_builder.h"
#include "support/player_fixture.h"
#include "support/test_machine.h"

namespace qex {
namespace {

using test::ModSample;
using test::ModuleBuilder;

constexpr double kRate = 44'100;

// A looping square wave of kCycleBytes a cycle: a tone of (sample rate / kCycleBytes) Hz, with
// enough cycles in a tick to measure its frequency closely.
constexpr int kCycleBytes = 8;
ModSample SquareLoop(std::uint8_t volume = 64, std::uint8_t finetune = 0) {
  ModSample s;
  for (int i = 0; i < 512; ++i)
    s.data.push_back(static_cast<std::uint8_t>(i % kCycleBytes < kCycleBytes / 2 ? 100 : -100));
  s.volume = volume;
  s.finetune = finetune;
  s.loopStartWords = 0;
  s.loopLengthWords = 256;
  return s;
}

// A one-shot square wave that fades from full to nothing over 8,192 bytes: where it plays from
// shows in its level.
ModSample FadingSquare(std::uint8_t volume = 64) {
  ModSample s;
  constexpr int kBytes = 8192;
  for (int i = 0; i < kBytes; ++i) {
    const int amplitude = 120 * (kBytes - i) / kBytes;
    s.data.push_back(static_cast<std::uint8_t>(i % 32 < 16 ? amplitude : -amplitude));
  }
  s.volume = volume;
  return s;
}

// One render, tick by tick from the tick that reads the first row.
struct TickView {
  int order = 0, row = 0;
  double level = 0;      // RMS of the later part of the tick, as a share of the render's loudest
  double frequency = 0;  // of the tone there, 0 when too quiet or too short to tell
};

struct Render {
  std::vector<double> tickSeconds;  // each tick's start, from the first row's
  std::vector<TickView> ticks;
};

// Rising zero crossings, interpolated, over frames [from, to) of a mono signal: the tone's
// frequency, 0 when fewer than three crossings.
double Frequency(const std::vector<double>& mono, std::size_t from, std::size_t to) {
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t i = from + 1; i < to && i < mono.size(); ++i) {
    if (mono[i - 1] < 0 && mono[i] >= 0) {
      const double at = static_cast<double>(i - 1) + mono[i - 1] / (mono[i - 1] - mono[i]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 3) return 0;
  return (crossings - 1) / (last - first) * kRate;
}

double Rms(const std::vector<double>& mono, std::size_t from, std::size_t to) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = from; i < to && i < mono.size(); ++i, ++n) sum += mono[i] * mono[i];
  return n == 0 ? 0 : std::sqrt(sum / static_cast<double>(n));
}

// Fills the levels and frequencies of each tick from the sound: the frames of the tick's later
// part (its first third holds the volume ramps of both players).
void Measure(Render& r, const std::vector<double>& mono, std::size_t firstRowFrame) {
  std::vector<double> rms;
  for (std::size_t i = 0; i + 1 < r.tickSeconds.size(); ++i) {
    const double d = r.tickSeconds[i + 1] - r.tickSeconds[i];
    const auto from = firstRowFrame + static_cast<std::size_t>((r.tickSeconds[i] + d / 3) * kRate);
    const auto to = firstRowFrame + static_cast<std::size_t>((r.tickSeconds[i] + d) * kRate);
    rms.push_back(Rms(mono, from, to));
    r.ticks[i].frequency = Frequency(mono, from, to);
  }
  double loudest = 1e-9;
  for (double v : rms) loudest = std::max(loudest, v);
  for (std::size_t i = 0; i < rms.size(); ++i) {
    r.ticks[i].level = rms[i] / loudest;
    if (r.ticks[i].level < 0.05) r.ticks[i].frequency = 0;
  }
}

class Collect : public machine::AudioSink {
 public:
  void WriteFrames(const std::int16_t* interleaved, std::size_t frames) override {
    for (std::size_t i = 0; i < frames; ++i)
      mono.push_back((interleaved[2 * i] + interleaved[2 * i + 1]) / 65'536.0);
  }
  std::vector<double> mono;
};

Render Ours(const std::vector<std::uint8_t>& file, const PlayRules& rules, double seconds) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("qex-rules-" + std::to_string(getpid()) + ".mod");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
  }
  host::ModuleRenderConfig config;
  config.file = path;
  config.rules = rules;
  host::ModuleRender render(config);
  std::string error;
  Render r;
  if (!render.Load(&error)) {
    ADD_FAILURE() << error;
    return r;
  }
  std::vector<std::pair<machine::Ticks, RowPosition>> ticks;
  render.OnTick([&ticks](machine::Ticks t) {
    if (Sequencer.rowsRead != 0) ticks.push_back({t, Sequencer.lastRowRead});
  });
  Collect sink;
  // The first row comes 120 ms after the start.
  render.Render(static_cast<machine::Ticks>((seconds + 0.2) * machine::kTicksPerSecond), 0, &sink);
  std::filesystem::remove(path);
  if (ticks.empty()) return r;
  const machine::Ticks first = ticks.front().first;
  for (const auto& [t, where] : ticks) {
    const double s = static_cast<double>(t - first) / machine::kTicksPerSecond;
    if (s > seconds) break;
    r.tickSeconds.push_back(s);
    r.ticks.push_back({where.orderPosition, where.row});
  }
  Measure(r, sink.mono,
          machine::OutputFramesBefore(first) - machine::OutputFramesBefore(render.RenderStart()));
  return r;
}

// libopenmpt's render, read in small chunks; its position at each of `at`'s ticks is the one it
// shows in the middle of the tick.
Render Theirs(const std::vector<std::uint8_t>& file, const std::vector<double>& at) {
  openmpt::module mod(file);
  mod.set_repeat_count(-1);  // the song starts over at its end, as both rule sets play it
  mod.ctl_set_boolean("render.resampler.emulate_amiga", false);
  mod.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);
  constexpr std::size_t kChunk = 16;
  std::vector<std::int16_t> buffer(2 * kChunk);
  Collect sink;
  std::vector<std::pair<double, std::pair<int, int>>> shown;  // chunk end, position
  const double seconds = at.empty() ? 0 : at.back() + 0.1;
  while (static_cast<double>(sink.mono.size()) / kRate < seconds) {
    const std::size_t n =
        mod.read_interleaved_stereo(static_cast<std::int32_t>(kRate), kChunk, buffer.data());
    if (n == 0) break;
    sink.WriteFrames(buffer.data(), n);
    shown.push_back({static_cast<double>(sink.mono.size()) / kRate,
                     {mod.get_current_order(), mod.get_current_row()}});
  }
  Render r;
  r.tickSeconds = at;
  std::size_t k = 0;
  for (std::size_t i = 0; i < at.size(); ++i) {
    const double middle = i + 1 < at.size() ? (at[i] + at[i + 1]) / 2 : at[i] + 0.005;
    while (k + 1 < shown.size() && shown[k].first < middle) ++k;
    r.ticks.push_back(
        {shown.empty() ? -1 : shown[k].second.first, shown.empty() ? -1 : shown[k].second.second});
  }
  Measure(r, sink.mono, 0);
  return r;
}

enum class Compare { kPosition, kPitch, kLevel };

// The first tick where the two renders differ, with what differs; empty when they agree.
std::string FirstDifference(const Render& ours, const Render& theirs, Compare what) {
  const std::size_t n = std::min(ours.ticks.size(), theirs.ticks.size());
  if (n + 1 < std::max(ours.ticks.size(), theirs.ticks.size())) return "lengths";
  char text[160];
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const TickView& a = ours.ticks[i];
    const TickView& b = theirs.ticks[i];
    if (a.order != b.order || a.row != b.row) {
      std::snprintf(text, sizeof text, "tick %zu (%.3f s): %d/%d here, %d/%d in libopenmpt", i,
                    ours.tickSeconds[i], a.order, a.row, b.order, b.row);
      return text;
    }
    // libopenmpt ramps a change of volume over much of a tick: where its level is on its way
    // from the tick before to this one's here, it agrees.
    const double before = i > 0 ? theirs.ticks[i - 1].level : b.level;
    const bool onTheWay =
        std::min(before, a.level) + 0.05 < b.level && b.level + 0.05 < std::max(before, a.level);
    if (what == Compare::kLevel && std::abs(a.level - b.level) > 0.15 && !onTheWay) {
      std::snprintf(text, sizeof text, "tick %zu (%d/%d): level %.2f here, %.2f in libopenmpt", i,
                    a.order, a.row, a.level, b.level);
      return text;
    }
    // The card steps through a sample in 1/512s of a sample a frame: a tone of frequency f is
    // off by up to half a step, 1 / (2 x 512 x kCycleBytes x f / 44,100) of it.
    if (what == Compare::kPitch && (a.frequency == 0) != (b.frequency == 0)) {
      std::snprintf(text, sizeof text, "tick %zu (%d/%d): %s here, %s in libopenmpt", i, a.order,
                    a.row, a.frequency == 0 ? "silent" : "a tone",
                    b.frequency == 0 ? "silent" : "a tone");
      return text;
    }
    if (what == Compare::kPitch && b.frequency != 0) {
      const double tolerance = 0.002 + kRate / (2 * 512 * kCycleBytes * b.frequency);
      if (std::abs(a.frequency / b.frequency - 1) > tolerance) {
        std::snprintf(text, sizeof text, "tick %zu (%d/%d): %.2f Hz here, %.2f in libopenmpt", i,
                      a.order, a.row, a.frequency, b.frequency);
        return text;
      }
    }
  }
  return "";
}

struct Case {
  const char* rule;
  ModuleBuilder module;
  Compare what;
  double seconds;
  bool introAgrees;  // the intro's rules play it as libopenmpt does too
};

ModuleBuilder Song(std::vector<std::uint8_t> orders, ModSample sample = SquareLoop()) {
  ModuleBuilder b;
  b.Orders(std::move(orders)).Sample(1, std::move(sample));
  return b;
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  auto add = [&cases](const char* rule, ModuleBuilder m, Compare what, double seconds,
                      bool introAgrees) {
    cases.push_back({rule, std::move(m), what, seconds, introAgrees});
  };
  add("the PAL clock: 3,546,895 Hz / period at the card's output rate",
      Song({0})
          .Cell(0, 0, 0, 1, 856)
          .Cell(0, 4, 0, 1, 428)
          .Cell(0, 8, 0, 1, 214)
          .Cell(0, 12, 0, 1, 113),
      Compare::kPitch, 1.9, false);
  {
    ModuleBuilder m = Song({0}, SquareLoop(64, 7));
    m.Sample(2, SquareLoop(64, 8)).Cell(0, 0, 0, 1, 428).Cell(0, 4, 0, 2, 428);
    m.Cell(0, 8, 0, 1, 254, 0xE, 0x5C).Cell(0, 12, 0, 0, 320);
    add("finetune: of the sample named, or of E5x on the note", m, Compare::kPitch, 1.9, false);
  }
  add("Dxx reads two decimal digits", Song({0, 1}).Cell(0, 0, 0, 0, 0, 0xD, 0x10),
      Compare::kPosition, 1.0, false);
  add("Dxx past row 63 is row 0", Song({0, 1, 2}).Cell(0, 0, 0, 0, 0, 0xD, 0x70),
      Compare::kPosition, 1.0, false);
  add("the last of two Dxx in a row counts",
      Song({0, 1}).Cell(0, 0, 0, 0, 0, 0xD, 0x01).Cell(0, 0, 1, 0, 0, 0xD, 0x05),
      Compare::kPosition, 1.0, false);
  add("Bxx then Dxx: the jump's position at the break's row",
      Song({0, 1, 2, 3}).Cell(0, 0, 0, 0, 0, 0xB, 2).Cell(0, 0, 1, 0, 0, 0xD, 5),
      Compare::kPosition, 1.0, false);
  add("Dxx then Bxx: the jump's position",
      Song({0, 1, 2, 3}).Cell(0, 0, 0, 0, 0, 0xD, 5).Cell(0, 0, 1, 0, 0, 0xB, 2),
      Compare::kPosition, 1.0, true);
  add("Bxx past the song's end starts it over",
      Song({0, 1, 2}).OrderEntry(5, 3).Cell(0, 0, 0, 0, 0, 0xB, 5), Compare::kPosition, 1.0, false);
  add("E6x loops rows, E60 marking the start",
      Song({0, 1}).Cell(0, 1, 0, 0, 0, 0xE, 0x60).Cell(0, 3, 0, 0, 0, 0xE, 0x62),
      Compare::kPosition, 2.0, false);
  add("E6x without its E60 in the pattern loops back to the start an earlier pattern marked",
      Song({0, 1})
          .Cell(0, 2, 0, 0, 0, 0xE, 0x60)
          .Cell(0, 3, 0, 0, 0, 0xD, 0x00)
          .Cell(1, 3, 0, 0, 0, 0xE, 0x61),
      Compare::kPosition, 1.5, false);
  add("E6x and Dxx on one row: the loop first, the break once it is done",
      Song({0, 1, 2})
          .Cell(0, 1, 0, 0, 0, 0xE, 0x60)
          .Cell(0, 3, 0, 0, 0, 0xE, 0x61)
          .Cell(0, 3, 1, 0, 0, 0xD, 0x05),
      Compare::kPosition, 1.5, false);
  add("EEx holds the row for x more row times, its fine slides played again on each",
      Song({0}, SquareLoop(32))
          .Cell(0, 0, 0, 1, 428)
          .Cell(0, 1, 1, 0, 0, 0xE, 0xE2)
          .Cell(0, 1, 0, 0, 0, 0xE, 0x18)
          .Cell(0, 5, 1, 0, 0, 0xE, 0xE1)
          .Cell(0, 5, 0, 0, 0, 0xE, 0x28),
      Compare::kPitch, 1.5, false);
  add("EEx plays the row's fine volume slides again on each repeat",
      Song({0}, SquareLoop(16))
          .Cell(0, 0, 0, 1, 428)
          .Cell(0, 1, 1, 0, 0, 0xE, 0xE2)
          .Cell(0, 1, 0, 0, 0, 0xE, 0xAA),
      Compare::kLevel, 0.8, false);
  add("E9x retriggers on every tick x divides",
      Song({0}, FadingSquare()).Cell(0, 0, 0, 1, 214, 0xE, 0x93).Cell(0, 2, 0, 0, 0, 0xE, 0x92),
      Compare::kLevel, 0.6, false);
  add("EDx delays the note to tick x",
      Song({0}, FadingSquare()).Cell(0, 0, 0, 1, 214, 0xE, 0xD2).Cell(0, 4, 0, 1, 214, 0xE, 0xD0),
      Compare::kLevel, 0.8, false);
  add("ECx cuts on tick x",
      Song({0}).Cell(0, 0, 0, 1, 214, 0xE, 0xC2).Cell(0, 2, 0, 1, 214, 0xE, 0xC0), Compare::kLevel,
      0.6, false);
  {
    ModuleBuilder m = Song({0}, SquareLoop(32));
    m.Cell(0, 0, 0, 1, 214, 0xC, 0x40).Cell(0, 2, 0, 1, 0);
    add("a sample number without a note sets the sample's volume", m, Compare::kLevel, 0.6, false);
  }
  {
    ModuleBuilder m = Song({0}, FadingSquare());
    m.Sample(2, SquareLoop()).Cell(0, 0, 0, 1, 214, 0x9, 0x10).Cell(0, 2, 0, 1, 214, 0x9, 0x00);
    m.Cell(0, 4, 0, 1, 214, 0x9, 0xFF).Cell(0, 6, 0, 2, 214, 0x9, 0xFF);
    add("9xx: 900 repeats the offset; past the end a one-shot is silent, a loop plays", m,
        Compare::kLevel, 1.0, false);
  }
  add("F20 and above set the tempo: 2.5 s / tempo a tick, from the next tick",
      Song({0}).Cell(0, 0, 0, 0, 0, 0xF, 0x20).Cell(0, 2, 0, 0, 0, 0xF, 0x50), Compare::kPosition,
      2.0, false);
  add("continuous effects step on the ticks after the row tick",
      Song({0}).Cell(0, 0, 0, 1, 428, 0x1, 0x08).Cell(0, 1, 0, 0, 0, 0x1, 0x08), Compare::kPitch,
      0.3, false);
  {
    ModuleBuilder m = Song({0}, SquareLoop(32));
    m.Cell(0, 0, 0, 1, 214).Cell(0, 1, 0, 0, 0, 0xA, 0x12).Cell(0, 2, 0, 0, 0, 0xA, 0x12);
    m.Cell(0, 3, 0, 0, 0, 0xA, 0x03).Cell(0, 4, 0, 0, 0, 0xC, 0x50);
    add("Axy slides up by x when x is not 0, else down by y; Cxx above 64 is 64", m,
        Compare::kLevel, 0.7, false);
  }
  add("6xy goes on with 4xy's vibrato; a new note starts it at phase 0",
      Song({0})
          .Cell(0, 0, 0, 1, 428, 0x4, 0x47)
          .Cell(0, 1, 0, 0, 0, 0x6, 0x00)
          .Cell(0, 2, 0, 1, 428, 0x4, 0x00)
          .Cell(0, 3, 0, 0, 0, 0x4, 0x00),
      Compare::kPitch, 0.55, false);
  add("7xy: the tremolo's depth is (sine x depth) / 64, up first",
      Song({0}, SquareLoop(32))
          .Cell(0, 0, 0, 1, 214, 0x7, 0x28)
          .Cell(0, 1, 0, 0, 0, 0x7, 0x00)
          .Cell(0, 2, 0, 0, 0, 0x7, 0x00),
      Compare::kLevel, 0.5, false);
  add("E4x: the vibrato's ramp and square",
      Song({0}, SquareLoop(32))
          .Cell(0, 0, 0, 1, 428, 0xE, 0x41)
          .Cell(0, 1, 0, 0, 0, 0x4, 0x47)
          .Cell(0, 2, 0, 0, 0, 0x4, 0x00)
          .Cell(0, 3, 0, 1, 428, 0xE, 0x42)
          .Cell(0, 4, 0, 0, 0, 0x4, 0x47)
          .Cell(0, 5, 0, 0, 0, 0x4, 0x00),
      Compare::kPitch, 0.75, false);
  add("E7x: the tremolo's ramp and square",
      Song({0}, SquareLoop(32))
          .Cell(0, 0, 0, 1, 428, 0xE, 0x71)
          .Cell(0, 1, 0, 0, 0, 0x7, 0x28)
          .Cell(0, 2, 0, 0, 0, 0x7, 0x00)
          .Cell(0, 3, 0, 1, 428, 0xE, 0x72)
          .Cell(0, 4, 0, 0, 0, 0x7, 0x28)
          .Cell(0, 5, 0, 0, 0, 0x7, 0x00),
      Compare::kLevel, 0.75, false);
  add("0xy: the note, +x, +y by the tick in the row",
      Song({0})
          .Cell(0, 0, 0, 1, 428, 0x0, 0x37)
          .Cell(0, 1, 0, 0, 0, 0x0, 0x37)
          .Cell(0, 2, 0, 0, 0, 0x0, 0x47),
      Compare::kPitch, 0.4, false);
  add("3xx with a sample number and no note goes on sliding",
      Song({0})
          .Cell(0, 0, 0, 1, 428)
          .Cell(0, 1, 0, 1, 214, 0x3, 0x08)
          .Cell(0, 2, 0, 1, 0, 0x3, 0x00),
      Compare::kPitch, 0.4, false);
  for (const auto& [tag, channels] : {std::pair{"16CH", 16}, std::pair{"32CH", 32}}) {
    ModuleBuilder m = Song({0});
    m.Layout(tag, channels).Cell(0, 0, channels - 1, 1, 856).Cell(0, 2, channels - 1, 1, 214);
    m.Cell(0, 4, channels - 1, 1, 113);
    cases.push_back({channels == 16 ? "the PAL clock at the output rate of 16 voices"
                                    : "the PAL clock at the output rate of 32 voices",
                     std::move(m), Compare::kPitch, 0.9, true});  // both by PalFrequencyControl
  }
  for (Case& c : cases) {
    // A tempo command marks the file as ProTracker's for libopenmpt, which otherwise takes a
    // module with no ProTracker-only command for an older tracker's.
    c.module.Cell(0, 63, 3, 0, 0, 0xF, 0x7D);
  }
  // 15-sample Soundtracker modules.
  auto soundtracker = [](std::uint8_t tempoByte) {
    ModuleBuilder b;
    b.FifteenSamples().RestartByte(tempoByte).Orders({0, 1}).Sample(1, SquareLoop());
    return b;
  };
  add("Soundtracker: the header byte after the song length sets the tempo",
      soundtracker(100).Cell(0, 0, 0, 1, 428), Compare::kPosition, 1.5, false);
  add("Soundtracker: Fxx sets the speed to x's low nibble",
      soundtracker(120).Cell(0, 0, 0, 1, 428, 0xF, 0x13).Cell(0, 4, 0, 0, 0, 0xF, 0x40),
      Compare::kPosition, 1.0, false);
  add("Soundtracker: Dxx breaks to row 0", soundtracker(120).Cell(0, 0, 0, 1, 428, 0xD, 0x10),
      Compare::kPosition, 1.0, false);
  add("Soundtracker: Exy does nothing",
      soundtracker(120)
          .Cell(0, 0, 0, 1, 428, 0xE, 0x60)
          .Cell(0, 1, 0, 0, 0, 0xE, 0xE2)
          .Cell(0, 2, 0, 0, 0, 0xE, 0xC2)
          .Cell(0, 3, 0, 0, 0, 0xE, 0x61),
      Compare::kLevel, 1.0, false);
  return cases;
}

TEST(PlayRulesTest, EachProTrackerRulePlaysAsLibopenmptDoes) {
  for (const Case& c : Cases()) {
    const auto file = c.module.Build();
    const Render protracker = Ours(file, kProTrackerRules, c.seconds);
    const Render intro = Ours(file, kIntroRules, c.seconds);
    ASSERT_GT(protracker.ticks.size(), 10u) << c.rule;
    const std::string ptDifference =
        FirstDifference(protracker, Theirs(file, protracker.tickSeconds), c.what);
    const std::string introDifference =
        FirstDifference(intro, Theirs(file, intro.tickSeconds), c.what);
    EXPECT_EQ(ptDifference, "") << c.rule;
    EXPECT_EQ(introDifference.empty(), c.introAgrees) << c.rule << ": " << introDifference;
    std::printf("rule: %s\n  protracker: %s\n  intro:      %s\n", c.rule,
                ptDifference.empty() ? "as libopenmpt" : ptDifference.c_str(),
                introDifference.empty() ? "as libopenmpt" : introDifference.c_str());
  }
}

TEST(PlayRulesTest, APlayerResetPutsTheIntrosRulesBack) {
  Rules = kProTrackerRules;
  ResetPlayerState();
  EXPECT_EQ(Rules, kIntroRules);
}

TEST(PlayRulesTest, EverySharedModuleLastsAsLongAsLibopenmptsPassByProTrackersRules) {
  QEX_SKIP_WITHOUT_TESTDATA();
  for (const char* name :
       {"area1-game.mod", "area2-game.mod", "area3-game.mod", "fridge-in-space_from_reg-zbb.mod",
        "high-score.mod", "over-theme.mod", "tecnoballz.mod"}) {
    std::ifstream in(std::string(QEX_TESTDATA_DIR "/mods/") + name, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    // The player's timing alone: the stand-in card, which makes no sound, is enough.
    test::PlayerFixture f;
    Rules = kProTrackerRules;
    f.LoadAndStart(file);
    host::PassWatch watch;
    watch.Install();
    while (!watch.PassEnded() && f.machine().clock().Now() < 700 * machine::kTicksPerSecond)
      DelayMs(1000);
    watch.Remove();
    StopPlayback();
    ASSERT_TRUE(watch.PassEnded()) << name;
    ASSERT_FALSE(watch.Rows().empty()) << name;
    // From the first row, which comes 120 ms after the start.
    const double ours = static_cast<double>(watch.PassEnd() - watch.Rows().front().at) /
                        static_cast<double>(machine::kTicksPerSecond);
    openmpt::module mod(file);
    const double theirs = mod.get_duration_seconds();
    std::printf("%s: one pass %.3f s by ProTracker's rules, libopenmpt %.3f s\n", name, ours,
                theirs);
    const double apart = std::abs(ours - theirs);
    EXPECT_TRUE(apart <= 0.01 * theirs || apart <= 0.25)
        << name << ": " << ours << " s, " << theirs << " s";
  }
}

}  // namespace
}  // namespace qex
