// `intro` with its sound card options: --card-base, --card-memory, --no-card and --gf1-trace.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/test_machine.h"

namespace qex {
namespace {

using test::ReadLines;
using test::TemporaryDirectory;

// Reads the whole file in binary mode. A file that cannot be opened gives an empty vector rather
// than an error, which is why SetUp asserts that the module is not empty.
std::vector<std::uint8_t> TestModule() {
  std::ifstream in(std::string(QEX_TESTDATA_DIR "/mods/high-score.mod"), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// One port access. The line "0 out8 323 4C" becomes frame 0, access "out8", port 0x323 and value
// 0x4C.
struct TraceLine {
  std::uint64_t frame = 0;
  std::string access;
  unsigned port = 0, value = 0;
};

TraceLine ParseTraceLine(const std::string& line) {
  std::istringstream in(line);
  TraceLine t;
  in >> t.frame >> t.access >> std::hex >> t.port >> t.value;
  // Reading the last field may already have reached the end of the line, which does not make the
  // stream false. A missing or malformed field does, and peek() catches anything left after the
  // value.
  EXPECT_TRUE(in && in.peek() == EOF) << line;
  return t;
}

class Gf1TraceRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QEX_SKIP_WITHOUT_TESTDATA();
    const auto module = TestModule();
    ASSERT_FALSE(module.empty());
    data.Write("intro.dat", module);
  }
  // Each run gets the same seed and key time, so two runs differ only in the options in extra.
  test::ProcessResult Intro(std::vector<std::string> extra) {
    std::vector<std::string> command = {QEX_INTRO_BINARY,     "--headless", "--data",
                                        data.Path().string(), "--seed",     "0",
                                        "--key-at",           "0"};
    command.insert(command.end(), extra.begin(), extra.end());
    return test::RunProcess(command);
  }
  // Checks the trace's form and that every access is to the card at base; returns it parsed.
  std::vector<TraceLine> ReadTrace(const std::filesystem::path& path, unsigned base) {
    std::vector<TraceLine> trace;
    for (const std::string& line : ReadLines(path)) trace.push_back(ParseTraceLine(line));
    for (std::size_t i = 0; i < trace.size(); ++i) {
      const TraceLine& t = trace[i];
      EXPECT_TRUE(t.access == "out8" || t.access == "in8" || t.access == "out16" ||
                  t.access == "in16")
          << i;
      // The card answers in two windows of 16 ports, 0x100 apart. With base 0x220 they are 0x220
      // to 0x22F and 0x320 to 0x32F, so 0x323 passes and 0x313 fails.
      EXPECT_TRUE((t.port >= base && t.port < base + 0x10) ||
                  (t.port >= base + 0x100 && t.port < base + 0x110))
          << std::hex << t.port;
      // Equal frames are allowed, as several accesses can fall on one frame; going back is not.
      if (i > 0) {
        EXPECT_GE(t.frame, trace[i - 1].frame) << i;
      }
    }
    return trace;
  }
  // The runs' output is kept apart from their input, so the tests can count what a run leaves in
  // out.
  TemporaryDirectory data, out;
};

TEST_F(Gf1TraceRunTest, TraceIsTheSameOnEveryRunAndShowsBringUpAndPlayback) {
  const auto a = out.Path() / "a.trace";
  const auto b = out.Path() / "b.trace";
  const auto r = Intro({"--gf1-trace", a.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(Intro({"--gf1-trace", b.string()}).exitCode, 0);
  EXPECT_EQ(ReadLines(a), ReadLines(b));
  // Only the traces: no temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.Path()), {}), 2);

  const auto trace = ReadTrace(a, 0x220);
  // Fatal on a short trace, because the checks below index its first two lines.
  ASSERT_GT(trace.size(), 1000u);
  // The probe at 0x220 (after one at 0x210, which is not the card's) comes first, at the start.
  EXPECT_EQ(ReadLines(a)[0], "0 out8 323 4C");
  EXPECT_EQ(ReadLines(a)[1], "0 out8 325 00");
  // The timer interrupt's ticks program voices while the pictures show, 50 times a second.
  const auto playing = std::count_if(trace.begin(), trace.end(), [](const TraceLine& t) {
    // Both bounds are exclusive: frames 44,101 to 88,199 count, reads and writes alike.
    return t.frame > 44'100 && t.frame < 2 * 44'100 && t.port == 0x322;
  });
  EXPECT_GE(playing, 50);
}

TEST_F(Gf1TraceRunTest, CardBaseMovesTheCardAndNoCardLeavesTheTraceEmpty) {
  const auto moved = out.Path() / "moved.trace";
  const auto r =
      Intro({"--card-base", "0x260", "--card-memory", "256", "--gf1-trace", moved.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // ReadTrace also proves the move: an access left at 0x220 or 0x320 would fail its port check.
  const auto trace = ReadTrace(moved, 0x260);
  EXPECT_TRUE(
      std::any_of(trace.begin(), trace.end(), [](const TraceLine& t) { return t.frame > 44'100; }));

  const auto none = out.Path() / "none.trace";
  ASSERT_EQ(Intro({"--no-card", "--gf1-trace", none.string()}).exitCode, 0);
  // Without a card the file is still created. This must hold first, since file_size throws on a
  // missing file.
  ASSERT_TRUE(std::filesystem::exists(none));
  EXPECT_EQ(std::filesystem::file_size(none), 0u);
}

TEST_F(Gf1TraceRunTest, AnUnwritableTraceStopsTheRunBeforeItStarts) {
  // Two ways to fail: a parent directory that does not exist, and a path that is itself a
  // directory.
  for (const auto& path : {out.Path() / "missing" / "x.trace", out.Path()}) {
    const auto r = Intro({"--gf1-trace", path.string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");  // not even the start-up lines
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("cannot write the GF1 trace"), std::string::npos) << r.err;
  }
  // Neither failure may create the missing directory or leave a partial file.
  EXPECT_TRUE(std::filesystem::is_empty(out.Path()));
}

}  // namespace
}  // namespace qex
