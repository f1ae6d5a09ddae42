// The whole intro, run headless: what it shows, how long, and how its fatal errors end it.
#include <gtest/gtest.h>

#include <sstream>

#include "driver/intro.h"
#include "host/files/crc32.h"
#include "support/headless_intro_fixture.h"
#include "support/test_machine.h"

namespace qex {
namespace {

using test::ReadLines;
using test::SolidQimFile;

// One frame of the log: its retrace number, then the checksums of its pixels and of its palette as
// text.
struct LogLine {
  std::uint64_t k;
  std::string pixels, dac;
};

std::vector<LogLine> ReadFrameLog(const std::filesystem::path& path) {
  std::vector<LogLine> log;
  for (const std::string& line : ReadLines(path)) {
    std::istringstream in(line);
    LogLine l;
    in >> l.k >> l.pixels >> l.dac;
    log.push_back(l);
  }
  return log;
}

// The checksum the log should hold for a 320 x 200 screen of one colour, so a frame can be matched
// to its picture without storing pixels.
std::string SolidPixelsCrc(std::uint8_t colour) {
  std::vector<std::uint8_t> pixels(64'000, colour);
  return host::Crc32Hex(host::Crc32(pixels.data(), pixels.size()));
}

using IntroRunTest = test::HeadlessIntroTest;

// The closing note belongs only to a run that ends normally; after a fatal error the start-up text
// is followed by the error line instead.
std::string ExpectedText(bool withClosingNote) {
  std::string text;
  for (std::string_view line : kStartupLines) text += std::string(line) + "\n";
  if (withClosingNote)
    for (std::string_view line : kClosingNote) text += std::string(line) + "\n";
  return text;
}

TEST_F(IntroRunTest, PicturesHoldForTheirTimesAndRunsRepeat) {
  // Each picture is one solid colour of its own, so a frame's pixel checksum tells which picture
  // is showing.
  data.Write("qex.qim", SolidQimFile(11, 1));
  data.Write("present.qim", SolidQimFile(22, 2));
  data.Write("intro2.qim", SolidQimFile(33, 3));
  const auto log1 = out.Path() / "a.log";
  const auto log2 = out.Path() / "b.log";
  const auto r1 = Intro({"--seed", "0", "--key-at", "0", "--frame-log", log1.string()});
  ASSERT_EQ(r1.exitCode, 0) << r1.err;
  EXPECT_EQ(r1.out, ExpectedText(true));
  const auto log = ReadFrameLog(log1);
  ASSERT_GE(log.size(), 281u);
  // Numbers run from 1 without a gap, which lets the checks below use log[k - 1] for retrace k.
  for (std::size_t i = 0; i < log.size(); ++i) ASSERT_EQ(log[i].k, i + 1);
  for (int k = 1; k <= 140; ++k) ASSERT_EQ(log[k - 1].pixels, SolidPixelsCrc(11)) << k;
  for (int k = 141; k <= 280; ++k) ASSERT_EQ(log[k - 1].pixels, SolidPixelsCrc(22)) << k;
  // Retraces 140 and 141, either side of the picture change: the palette must change along with
  // the pixels.
  EXPECT_NE(log[139].dac, log[140].dac);

  ASSERT_EQ(Intro({"--seed", "0", "--key-at", "0", "--frame-log", log2.string()}).exitCode, 0);
  EXPECT_EQ(ReadLines(log1), ReadLines(log2));
}

TEST_F(IntroRunTest, MissingPictureLeavesTheScreenAsItWas) {
  data.Write("qex.qim", SolidQimFile(11, 1));
  const auto logPath = out.Path() / "a.log";
  const auto r = Intro({"--seed", "0", "--key-at", "0", "--frame-log", logPath.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto log = ReadFrameLog(logPath);
  ASSERT_GE(log.size(), 280u);
  // present.qim is missing, yet its 140 retraces still pass with the first picture on screen, and
  // the run exits with 0.
  for (int k = 1; k <= 280; ++k) ASSERT_EQ(log[k - 1].pixels, SolidPixelsCrc(11)) << k;
}

TEST_F(IntroRunTest, FatalErrorsEndTheRunWithTheirCodes) {
  data.Write("qex.qim", SolidQimFile(11, 1));
  // 500 bytes are too few for a picture, so the first picture loads and the second fails in
  // LoadQim.
  data.Write("present.qim", std::vector<std::uint8_t>(500, 0));
  const auto shortRead = Intro({"--seed", "0"});
  EXPECT_EQ(shortRead.exitCode, 100);
  EXPECT_EQ(shortRead.out, ExpectedText(false) + "Runtime error 100 at LoadQim.\n");

  // The short present.qim is still there: getting 203 and not 100 shows that the small heap stops
  // the run before that file's read can fail.
  const auto heap = Intro({"--seed", "0", "--heap", "32"});
  EXPECT_EQ(heap.exitCode, 203);
  EXPECT_EQ(heap.out, ExpectedText(false) + "Runtime error 203 at LoadQim.\n");
}

}  // namespace
}  // namespace qex
