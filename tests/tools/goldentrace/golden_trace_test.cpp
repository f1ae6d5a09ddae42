// The golden traces: every shared test module plays its first 30 s tick for tick as its stored
// golden says, a difference is named by module, tick, position, channel and value, and the stored
// goldens change only through `goldentrace --rebaseline`.
#include "tools/goldentrace/golden_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/module_builder.h"
#include "support/test_machine.h"

namespace qex {
namespace {

namespace fs = std::filesystem;
using goldentrace::ChannelTrace;
using goldentrace::CompareTraces;
using goldentrace::Trace;

fs::path ModuleDirectory() {
  return fs::path(QEX_TESTDATA_DIR) / "mods";
}

// gtest asks for this list while it registers the tests, before a test body could skip, so absent
// test files give an empty list here instead of a failure.
std::vector<fs::path> SharedModules() {
  std::vector<fs::path> modules;
  std::string error;
  if (test::HaveTestdata()) goldentrace::ListModules(ModuleDirectory(), &modules, &error);
  return modules;
}

// Each line brings its own leading line break, so the result can be appended straight to a
// message, and no lines add nothing.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

class GoldenTraceTest : public testing::TestWithParam<fs::path> {};

TEST_P(GoldenTraceTest, TheFirst30SecondsPlayAsTheGoldenSays) {
  const fs::path& module = GetParam();
  std::vector<std::string> differences;
  std::string error;
  // A false return means the check could not be made, for example for want of a golden; a module
  // that plays differently returns true and fills `differences`, which the next expectation
  // reports.
  ASSERT_TRUE(goldentrace::CheckModule(module, QEX_GOLDEN_DIR, 8, &differences, &error)) << error;
  EXPECT_TRUE(differences.empty())
      << module.filename().string() << " no longer plays as its golden trace "
      << goldentrace::GoldenPathFor(QEX_GOLDEN_DIR, module).string() << ":" << Joined(differences)
      << "\nIf the change is meant: ./build/default/tools/goldentrace/goldentrace --rebaseline";
}

INSTANTIATE_TEST_SUITE_P(SharedModules, GoldenTraceTest, testing::ValuesIn(SharedModules()),
                         [](const testing::TestParamInfo<fs::path>& module) {
                           // gtest allows only letters, digits and underscores in a test name, so
                           // high-score.mod becomes high_score. Names must also be unique: modules
                           // whose names differ only in punctuation would collide.
                           std::string name = module.param.stem().string();
                           for (char& c : name)
                             if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
                           return name;
                         });
// Without the shared test files there is nothing to instantiate; the test below says so.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GoldenTraceTest);

TEST(GoldenTraceFilesTest, EveryGoldenHasItsModuleAndEveryModuleItsGolden) {
  QEX_SKIP_WITHOUT_TESTDATA();
  const std::vector<fs::path> modules = SharedModules();
  // Without a minimum, an empty listing would let the loop over the modules pass without checking
  // anything.
  ASSERT_GE(modules.size(), 7u);
  for (const fs::path& module : modules)
    EXPECT_TRUE(fs::exists(goldentrace::GoldenPathFor(QEX_GOLDEN_DIR, module)))
        << module.filename().string() << " has no golden trace";
  // The other direction: a golden is matched to its module by the stem alone, so moving.golden
  // belongs to moving.mod.
  for (const fs::path& golden : goldentrace::ListGoldens(QEX_GOLDEN_DIR))
    EXPECT_TRUE(fs::exists(ModuleDirectory() / (golden.stem().string() + ".mod")))
        << golden.string() << " has no module";
}

// A small module whose channels slide, swing and bend from the first row: four channels that
// change on every tick.
std::vector<std::uint8_t> MovingModule() {
  test::ModuleBuilder b;
  b.Sample(1, test::WaveSample(4000, 48));
  b.Cell(0, 0, 0, 1, 428, 0xA, 0x02);  // volume slide down
  b.Cell(0, 0, 1, 1, 320, 0x4, 0x48);  // vibrato
  b.Cell(0, 0, 2, 1, 508, 0x1, 0x03);  // portamento up
  b.Cell(0, 1, 3, 1, 254, 0xF, 0x03);  // speed 3, from the second row on
  return b.Build();
}

// Traces the small module afresh for each test, so a test can copy trace_, change the copy and
// compare the two. A fatal failure in SetUp keeps the test body from running, so the bodies may
// index the ticks without checking again.
class TracedModuleTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("moving.mod", MovingModule());
    std::string error;
    ASSERT_TRUE(goldentrace::TraceModule(dir_.Path() / "moving.mod", 2, &trace_, &error)) << error;
    ASSERT_EQ(trace_.channels, 4);
    // At the starting tempo of 125 a MOD runs 125 * 2 / 5 = 50 ticks a second, so two seconds come
    // to about 100. The tests below reach past index 30 and need the room.
    ASSERT_GT(trace_.ticks.size(), 90u);
  }
  test::TemporaryDirectory dir_;
  Trace trace_;
};

TEST_F(TracedModuleTest, TheTextReadsBackAsTheSameTraceInFewerLinesThanTicks) {
  const std::string text = goldentrace::FormatTrace(trace_);
  Trace back;
  std::string error;
  ASSERT_TRUE(goldentrace::ParseTrace(text, &back, &error)) << error;
  EXPECT_EQ(back, trace_);
  EXPECT_TRUE(CompareTraces(trace_, back, 8).empty());
  // The first five ticks read no row yet and are alike: one line stands for them.
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  // The count includes the ten lines before the first tick, so the total stays below the number of
  // ticks only if enough equal ticks share a line.
  EXPECT_LT(lines, trace_.ticks.size());
  // The moving channels do move: period, volume and the card's values.
  const ChannelTrace& first = trace_.ticks[6].channels[0];
  const ChannelTrace& later = trace_.ticks[12].channels[0];
  EXPECT_LT(later.volume, first.volume);
  EXPECT_NE(trace_.ticks[6].channels[2].period, trace_.ticks[12].channels[2].period);
  EXPECT_NE(trace_.ticks[6].channels[2].frequency, trace_.ticks[12].channels[2].frequency);
  EXPECT_NE(first.ramp, later.ramp);
}

// Each case changes one field of one tick in a copy and expects exactly one line back, so a change
// that also upset a neighbouring field or tick would show as a second line.
TEST_F(TracedModuleTest, ADifferenceNamesTickPositionChannelAndBothValues) {
  struct Case {
    const char* what;
    std::function<void(goldentrace::TickTrace&)> change;
    std::string expected;  // after "tick 21 (order 0, row R): "
  };
  // These refer into trace_ itself, which stays as it was: the cases change only their own copy.
  // Index 20 is the tick the messages call 21.
  const goldentrace::TickTrace& at = trace_.ticks[20];
  const ChannelTrace& c1 = at.channels[1];
  const ChannelTrace& c3 = at.channels[3];
  const Case cases[] = {
      {"volume", [](auto& t) { ++t.channels[0].volume; },
       "channel 0 volume: expected " + std::to_string(at.channels[0].volume) + ", actual " +
           std::to_string(at.channels[0].volume + 1)},
      {"period", [](auto& t) { --t.channels[1].period; },
       "channel 1 period: expected " + std::to_string(c1.period) + ", actual " +
           std::to_string(c1.period - 1)},
      {"frequency", [](auto& t) { t.channels[3].frequency = 0x1234; },
       "channel 3 frequency: expected 0x" +
           [&] {
             char hex[8];
             // Padded to four digits as the message prints it: a value of 0x2A would read 002A.
             std::snprintf(hex, sizeof hex, "%04X", c3.frequency);
             return std::string(hex);
           }() +
           ", actual 0x1234"},
      {"row", [](auto& t) { t.row = 63; },
       "row: expected " + std::to_string(at.row) + ", actual 63"},
  };
  for (const Case& c : cases) {
    Trace actual = trace_;
    c.change(actual.ticks[20]);
    const std::vector<std::string> lines = CompareTraces(trace_, actual, 8);
    ASSERT_EQ(lines.size(), 1u) << c.what << Joined(lines);
    // The row in the heading is the expected trace's, even in the "row" case, where the actual
    // trace says 63.
    EXPECT_EQ(lines[0], "tick 21 (order 0, row " + std::to_string(at.row) + "): " + c.expected)
        << c.what;
  }
}

// The limit holds for the differences in the ticks; the count of the rest and the line on the
// length come on top, 3 + 1 + 1 = 5 lines. With 100 ticks, for example, the shortened copy has 99,
// of which 69 differ from tick 31 on: three are named and 66 counted, up to tick 99.
TEST_F(TracedModuleTest, AFaultThatLastsNamesTheFirstFewThenCountsTheRest) {
  Trace actual = trace_;
  for (std::size_t i = 30; i < actual.ticks.size(); ++i) actual.ticks[i].channels[2].period += 1;
  // With its last tick gone the copy also differs in length, which gets a line of its own and is
  // not counted among the rest.
  actual.ticks.pop_back();
  const std::vector<std::string> lines = CompareTraces(trace_, actual, 3);
  ASSERT_EQ(lines.size(), 5u) << Joined(lines);
  EXPECT_EQ(lines[0].rfind("tick 31 (", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("channel 2 period"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[2].rfind("tick 33 (", 0), 0u) << lines[2];
  const std::size_t rest = actual.ticks.size() - 30 - 3;
  EXPECT_EQ(lines[3], "... and " + std::to_string(rest) + " more differences, up to tick " +
                          std::to_string(actual.ticks.size()));
  EXPECT_EQ(lines[4], "ticks: expected " + std::to_string(trace_.ticks.size()) + ", actual " +
                          std::to_string(actual.ticks.size()));
}

// A refused module has a reason but no channels or ticks. Comparing it with one that plays gives a
// single line, not one for each tick that only one side has.
TEST_F(TracedModuleTest, ARefusalAndAPlayAreTold) {
  Trace refused = trace_;
  refused.refused = "not a 31-sample MOD module";
  refused.channels = 0;
  refused.ticks.clear();
  const std::vector<std::string> lines = CompareTraces(refused, trace_, 8);
  ASSERT_EQ(lines.size(), 1u) << Joined(lines);
  EXPECT_EQ(lines[0], "the module: expected refused (not a 31-sample MOD module), actual it plays");
  // A refused golden reads back too.
  Trace back;
  std::string error;
  ASSERT_TRUE(goldentrace::ParseTrace(goldentrace::FormatTrace(refused), &back, &error)) << error;
  EXPECT_EQ(back, refused);
}

TEST_F(TracedModuleTest, AGoldenThatIsNotOneIsRefusedWithItsLine) {
  const std::string good = goldentrace::FormatTrace(trace_);
  // The line numbers below: six comment lines, then module, seconds, channels, ticks, tick 1.
  auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {good.substr(0, good.size() - 1), "the file ends inside a line"},
      {replaced("\n1 0 0 6 125 | ", "\n1 0 0 6 125 | | "), "line 11: a tick line needs 29 fields"},
      {replaced("\n1 0 0 6 125 ", "\n2 0 0 6 125 "), "line 11: the first tick line is not tick 1"},
      {replaced("\n1 0 0 6 125 ", "\n1 0 0 6 x "), "line 11: order, row, speed and tempo"},
      {replaced("channels 4\nticks", "ticks"),
       "line 9: ticks needs a number, once, after channels"},
      {replaced("seconds 2\n", ""), "the module or seconds line is missing"},
      {"", "the module or seconds line is missing"},
  };
  for (const Case& c : cases) {
    Trace back;
    std::string error;
    EXPECT_FALSE(goldentrace::ParseTrace(c.text, &back, &error)) << c.error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error << "\nwanted: " << c.error;
  }
  // Tick numbers go up.
  std::string text = good;
  const std::size_t second = text.find('\n', text.find("\n1 0 0 6 125 ") + 1) + 1;
  text.replace(second, text.find(' ', second) - second, "1");
  Trace back;
  std::string error;
  EXPECT_FALSE(goldentrace::ParseTrace(text, &back, &error));
  EXPECT_NE(error.find("line 12: the tick number is not above the last one"), std::string::npos)
      << error;
}

// The tool as a developer runs it: --rebaseline writes the goldens (and removes one whose module
// is gone), a plain run compares and names what moved, and only --rebaseline changes a golden.
TEST(GoldenTraceToolTest, RebaselineWritesAndAPlainRunComparesWithoutWriting) {
  test::TemporaryDirectory modules, goldens;
  modules.Write("moving.mod", MovingModule());
  // These bytes are no module, yet that is a result and not an error: the rebaseline still exits
  // with 0 and stores the refusal as this file's golden.
  modules.Write("refused.mod", std::vector<std::uint8_t>(2000, 0x55));
  goldens.Write("gone.golden", {'x', '\n'});
  const std::string tool = QEX_GOLDENTRACE_BINARY;
  const std::vector<std::string> dirs = {"--modules", modules.Path().string(), "--golden",
                                         goldens.Path().string()};
  // The arguments are taken by value, so they can be wrapped: run({"--rebaseline"}) starts the
  // tool with --rebaseline, then --modules and --golden with their directories.
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), tool);
    args.insert(args.end(), dirs.begin(), dirs.end());
    return test::RunProcess(args);
  };
  auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };

  const test::ProcessResult made = run({"--rebaseline"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_FALSE(fs::exists(goldens.Path() / "gone.golden"));
  EXPECT_NE(read(goldens.Path() / "refused.golden").find("\nrefused not a MOD module"),
            std::string::npos);
  // Nothing has changed since the goldens were written, so both modules must compare equal, the
  // refused one included.
  const test::ProcessResult same = run({});
  EXPECT_EQ(same.exitCode, 0) << same.out << same.err;

  // One value of the stored golden moved: the check names it, and leaves the file as it is.
  const fs::path golden = goldens.Path() / "moving.golden";
  std::string text = read(golden);
  const std::size_t at = text.find("\n1 0 0 6 125 | 0 0 0 0000 00");
  ASSERT_NE(at, std::string::npos) << text.substr(0, 800);
  // Offset 15 is the line break, then the 14 characters of "1 0 0 6 125 | ". One digit replaces
  // another, so the rest of the line keeps its place.
  text.replace(at + 15, 1, "7");  // channel 0's period on tick 1: 0 -> 7
  {
    // The block closes the stream, and so flushes it, before the tool reads the file.
    std::ofstream out(golden, std::ios::binary);
    out << text;
  }
  const test::ProcessResult moved = run({});
  EXPECT_EQ(moved.exitCode, 1);
  EXPECT_NE(moved.out.find("moving.mod: tick 1 (order 0, row 0): channel 0 period: expected 7, "
                           "actual 0"),
            std::string::npos)
      << moved.out;
  EXPECT_NE(moved.out.find("--rebaseline"), std::string::npos) << moved.out;
  // The file must still hold the changed value: a plain run that wrote its own trace back would
  // hide the difference from the next run.
  EXPECT_EQ(read(golden), text);

  // Called without run(), which would append the directories and so give --golden a word after it.
  // Wrong usage exits with 2, apart from the 1 of a difference.
  const test::ProcessResult usage = test::RunProcess({tool, "--golden"});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_EQ(usage.err, "goldentrace: --golden needs a directory\n");
  const test::ProcessResult unknown = test::RunProcess({tool, "--rebased"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(unknown.err, "goldentrace: unknown option '--rebased' (see --help)\n");
}

TEST(GoldenTraceToolTest, ARebaselineThatFailsOnAModuleReplacesNoGolden) {
  // moving.mod traces; zz.mod, a directory, cannot be read: the goldens stay as they were, and no
  // temporary file is left.
  test::TemporaryDirectory modules, goldens;
  modules.Write("moving.mod", MovingModule());
  // The name makes it a module to the tool, but a directory has no bytes to read. Unlike the
  // refused module above, this is an error and stops the rebaseline.
  fs::create_directory(modules.Path() / "zz.mod");
  goldens.Write("moving.golden", {'o', 'l', 'd', '\n'});
  const test::ProcessResult r =
      test::RunProcess({QEX_GOLDENTRACE_BINARY, "--rebaseline", "--modules",
                        modules.Path().string(), "--golden", goldens.Path().string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("zz.mod' is not a readable file"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(goldens.Path()))
    left.push_back(e.path().filename().string());
  // The whole listing is compared, so a temporary file left behind fails here as surely as a
  // golden that has gone.
  EXPECT_EQ(left, std::vector<std::string>{"moving.golden"});
  std::ifstream in(goldens.Path() / "moving.golden", std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == "old\n")
      << "moving.golden was replaced";
}

TEST(GoldenTraceToolTest, AModuleWithoutGoldenFailsTheCheckSayingHowToMakeOne) {
  test::TemporaryDirectory modules, goldens;
  modules.Write("moving.mod", MovingModule());
  std::vector<std::string> differences;
  std::string error;
  // Asks the library directly, without the tool. A missing golden is a failed check with a
  // message, not a list of differences, and the message must name both the file and the command
  // that makes it.
  EXPECT_FALSE(goldentrace::CheckModule(modules.Path() / "moving.mod", goldens.Path(), 8,
                                        &differences, &error));
  EXPECT_NE(error.find("moving.golden"), std::string::npos) << error;
  EXPECT_NE(error.find("goldentrace --rebaseline"), std::string::npos) << error;
}

}  // namespace
}  // namespace qex
