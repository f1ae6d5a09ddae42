// One pass of each test module next to libopenmpt's: the order position, pattern and row of
// every row read, and each row's start time. Where this player's rules differ from ProTracker's
// (which libopenmpt follows), a small module shows the difference and the test names the rule.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <libopenmpt/libopenmpt.hpp>

#include "host/music/pass_watch.h"
#include "platform/time.h"
#include "support/module_builder.h"
#include "support/player_fixture.h"
#include "support/test_machine.h"

namespace qex {
namespace {

using test::ModuleBuilder;

struct TimedRow {
  int order = 0, pattern = 0, row = 0;
  double seconds = 0;  // from the start of the pass's first row
};

struct Pass {
  std::vector<TimedRow> rows;
  double seconds = 0;  // the pass's length
};

std::string Where(const TimedRow& r) {
  return std::to_string(r.order) + "/" + std::to_string(r.pattern) + "/" + std::to_string(r.row);
}

std::vector<std::uint8_t> ReadModule(const std::string& name) {
  std::ifstream in(std::string(QEX_TESTDATA_DIR "/mods/") + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

Pass OursOnePass(const std::vector<std::uint8_t>& file) {
  test::PlayerFixture f;
  f.LoadAndStart(file);
  host::PassWatch watch;
  watch.Install();
  while (!watch.PassEnded() && f.machine().clock().Now() < 700 * machine::kTicksPerSecond)
    DelayMs(1000);
  watch.Remove();
  StopPlayback();
  Pass pass;
  if (watch.Rows().empty()) return pass;
  const machine::Ticks first = watch.Rows().front().at;
  auto seconds = [first](machine::Ticks t) {
    return static_cast<double>(t - first) / static_cast<double>(machine::kTicksPerSecond);
  };
  for (const host::RowRead& r : watch.Rows())
    pass.rows.push_back({r.where.orderPosition, r.where.pattern, r.where.row, seconds(r.at)});
  pass.seconds = seconds(watch.PassEnd());
  return pass;
}

// libopenmpt renders in chunks of 32 frames; a row that shows after a chunk started within it.
constexpr std::size_t kChunkFrames = 32;

Pass OpenmptOnePass(const std::vector<std::uint8_t>& file) {
  openmpt::module mod(file);
  mod.set_repeat_count(0);
  Pass pass;
  pass.seconds = mod.get_duration_seconds();
  std::vector<std::int16_t> buffer(2 * kChunkFrames);
  std::uint64_t frames = 0;
  int lastOrder = -1, lastRow = -1;
  while (const std::size_t n = mod.read_interleaved_stereo(44'100, kChunkFrames, buffer.data())) {
    const int order = mod.get_current_order(), row = mod.get_current_row();
    const double seconds = static_cast<double>(frames) / 44'100;
    // The position it shows once the song has ended (in the chunk that ends it) is not a row of
    // the pass.
    if ((order != lastOrder || row != lastRow) &&
        seconds + static_cast<double>(n) / 44'100 < pass.seconds)
      pass.rows.push_back({order, mod.get_current_pattern(), row, seconds});
    lastOrder = order;
    lastRow = row;
    frames += n;
  }
  return pass;
}

// Start times agree within one chunk and a drift of 50 ppm: the timer's divisors round the
// ProTracker tick (2.5 s / tempo) to whole timer clocks, 23,864 / 1,193,180 s at tempo 125.
bool TimesAgree(double ours, double theirs) {
  return std::abs(ours - theirs) <= 0.002 + 5e-5 * theirs;
}

bool RowsAgree(const TimedRow& a, const TimedRow& b) {
  return a.order == b.order && a.pattern == b.pattern && a.row == b.row &&
         TimesAgree(a.seconds, b.seconds);
}

TEST(OpenmptCompareTest, EveryTestModulePlaysTheSameRowsAtTheSameTimes) {
  QEX_SKIP_WITHOUT_TESTDATA();
  struct Case {
    const char* file;
    std::size_t rows;  // rows of one pass, and all of them agree
  };
  const Case cases[] = {
      {"area1-game.mod", 704},  {"area2-game.mod", 960},
      {"area3-game.mod", 928},  {"fridge-in-space_from_reg-zbb.mod", 1952},
      {"high-score.mod", 576},  {"over-theme.mod", 768},
      {"tecnoballz.mod", 1809},
  };
  for (const Case& c : cases) {
    const auto file = ReadModule(c.file);
    const Pass ours = OursOnePass(file);
    const Pass theirs = OpenmptOnePass(file);
    std::size_t agree = 0;
    double worst = 0;
    for (std::size_t i = 0; i < std::min(ours.rows.size(), theirs.rows.size()); ++i) {
      if (RowsAgree(ours.rows[i], theirs.rows[i])) ++agree;
      worst = std::max(worst, std::abs(ours.rows[i].seconds - theirs.rows[i].seconds));
    }
    std::printf(
        "%s: %zu of %zu rows agree with libopenmpt's %zu (worst start %.1f ms apart); "
        "pass %.2f s, libopenmpt %.2f s\n",
        c.file, agree, ours.rows.size(), theirs.rows.size(), worst * 1000, ours.seconds,
        theirs.seconds);
    EXPECT_EQ(ours.rows.size(), c.rows) << c.file;
    EXPECT_EQ(theirs.rows.size(), c.rows) << c.file;
    EXPECT_EQ(agree, c.rows) << c.file;
    EXPECT_TRUE(TimesAgree(ours.seconds, theirs.seconds)) << c.file;
  }
}

TEST(OpenmptCompareTest, RulesThatDifferFromProTracker) {
  struct Case {
    const char* rule;
    ModuleBuilder module;
    std::size_t firstDifference;  // the first row that differs
    std::string ours, theirs;     // where it is read ("end": the song ended), or its start time
  };
  auto orders = [](std::vector<std::uint8_t> o) {
    ModuleBuilder b;
    b.Orders(std::move(o));
    return b;
  };
  std::vector<Case> cases;
  cases.push_back({"Dxx takes its row as a binary number (ProTracker: two decimal digits)",
                   orders({0, 1}).Cell(0, 0, 0, 0, 0, 0xD, 0x10), 1, "1/1/16", "1/1/10"});
  cases.push_back(
      {"a break to row 64 or more moves on to row 0 of the next position (ProTracker: D40 is "
       "row 40)",
       orders({0, 1, 2}).Cell(0, 0, 0, 0, 0, 0xD, 0x40), 1, "2/2/0", "1/1/40"});
  cases.push_back(
      {"a break after a jump in one row moves on from the jump's position (ProTracker: the "
       "break's row at the jump's position)",
       orders({0, 1, 2, 3}).Cell(0, 0, 0, 0, 0, 0xB, 2).Cell(0, 0, 1, 0, 0, 0xD, 5), 1, "3/3/5",
       "2/2/5"});
  cases.push_back(
      {"a jump beyond the song length plays that order position (ProTracker: the song ends and "
       "starts over)",
       orders({0, 1, 2}).OrderEntry(5, 3).Cell(0, 0, 0, 0, 0, 0xB, 5), 1, "5/3/0", "end"});
  cases.push_back({"E6x, pattern loop, does nothing",
                   orders({0, 1}).Cell(0, 0, 0, 0, 0, 0xE, 0x60).Cell(0, 3, 0, 0, 0, 0xE, 0x62), 4,
                   "0/0/4", "0/0/0"});
  cases.push_back(
      {"a new tempo acts from the tick that sets it: the timer restarts there (ProTracker: from "
       "the next tick)",
       orders({0, 1}).Cell(0, 0, 0, 0, 0, 0xF, 0x2E), 1, "0.33", "0.29"});
  cases.push_back(
      {"tempos 32 to 45 tick at the timer's slowest rate, 18.2 ticks a second (ProTracker: 2t/5)",
       orders({0, 1}).Cell(0, 0, 0, 0, 0, 0xF, 0x20), 1, "0.33", "0.41"});
  for (Case& c : cases) {
    // A tempo command marks the file as ProTracker's for libopenmpt, which otherwise takes a
    // module with no ProTracker-only command for an older tracker's.
    c.module.Cell(0, 63, 3, 0, 0, 0xF, 0x7D);
    const auto file = c.module.Build();
    const Pass ours = OursOnePass(file);
    const Pass theirs = OpenmptOnePass(file);
    std::size_t first = 0;
    while (first < ours.rows.size() && first < theirs.rows.size() &&
           RowsAgree(ours.rows[first], theirs.rows[first]))
      ++first;
    EXPECT_EQ(first, c.firstDifference) << c.rule;
    ASSERT_LT(first, ours.rows.size()) << c.rule;
    const bool timing = c.ours.find('.') != std::string::npos;
    char text[32];
    auto show = [&](const Pass& p) -> std::string {
      if (first >= p.rows.size()) return "end";
      if (!timing) return Where(p.rows[first]);
      std::snprintf(text, sizeof text, "%.2f", p.rows[first].seconds);
      return text;
    };
    EXPECT_EQ(show(ours), c.ours) << c.rule;
    EXPECT_EQ(show(theirs), c.theirs) << c.rule;
    std::printf("rule: %s: row %zu is %s here, %s in libopenmpt\n", c.rule, first,
                show(ours).c_str(), show(theirs).c_str());
  }
}

}  // namespace
}  // namespace qex
