// The headless front end as a user runs it: its refusals before a run, its outputs, and how a
// run stopped early leaves them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "driver/intro.h"
#include "support/headless_intro_fixture.h"
#include "support/test_machine.h"

namespace qex {
namespace {

using test::ReadLines;
using test::RunProcess;
using test::SolidQimFile;
using test::TemporaryDirectory;

using HeadlessRunTest = test::HeadlessIntroTest;

TEST_F(HeadlessRunTest, NoneOfTheDataFilesFoundIsRefusedSayingWhereItLooked) {
  // An empty data directory, and one holding only files of other names: nothing would run but
  // the start-up text, so the run is refused before it starts, with no output begun.
  const auto log = out.Path() / "run.log";
  for (bool otherFiles : {false, true}) {
    SCOPED_TRACE(otherFiles);
    if (otherFiles) data.Write("QEX.QIM.bak", SolidQimFile(11, 1));
    const auto r = Intro({"--frame-log", log.string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "intro: none of the intro's data files (intro.dat, qex.qim, present.qim, "
              "intro2.qim, credits.scx, intro.txt, alfa.bet) is in '" +
                  data.Path().string() + "'\n");
    EXPECT_FALSE(std::filesystem::exists(log));
  }
}

TEST_F(HeadlessRunTest, ADirectoryTakenWithoutDataThatLacksFilesIsNamedOnOneLine) {
  // Started in a folder that holds one stray intro.txt: that folder is the data directory, as
  // under DOS, and the intro does what the 1994 program did without the other six; one line
  // says which directory was taken and what it lacks. Named with --data, the same run has no
  // notice: the user chose that directory.
  data.Write("intro.txt", std::vector<std::uint8_t>{'n', 'o', 't', 'e', 's', '\n'});
  const auto found = RunProcess({QEX_INTRO_BINARY, "--headless", "--no-card"}, {data.Path(), {}});
  const auto named = Intro({});
  EXPECT_EQ(found.exitCode, named.exitCode);
  EXPECT_EQ(found.out, named.out);
  EXPECT_EQ(named.err, "");
  EXPECT_EQ(found.err, "intro: the data files are taken from '" + data.Path().string() +
                           "', which lacks intro.dat, qex.qim, present.qim, intro2.qim, "
                           "credits.scx, alfa.bet (--data DIR names another directory)\n");
}

TEST_F(HeadlessRunTest, BadOptionsAreRefusedBeforeAnythingRuns) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"--seed", "x"},
      {"--seed"},
      {"--key-at", "-5"},
      {"--dump-frames", "1,,2", "--dump-dir", out.Path().string()},
      {"--dump-frames", "3"},
      {"--frame-log", "/nonexistent-dir/log"},
      {"--data", (out.Path() / "nope").string()},
      {"--card-base", "0x270"},
      // Given twice: the base command already has --no-card and --data.
      {"--no-card"},
      {"--data", data.Path().string()},
      {"--seed", "1", "--seed", "2"},
      // Options that a headless run has no use for.
      {"--scale", "2"},
      {"--fullscreen"},
      {"--record-size", "64x48"},
      {"--record-size", "native"},
      // Sizes the recording cannot take.
      {"--record", (out.Path() / "r.mkv").string(), "--record-size", "natives"},
      {"--record", (out.Path() / "r.mkv").string(), "--record-size", "321x240"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    const auto r = Intro(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST_F(HeadlessRunTest, OutputsThatCannotTakeANewFileAreRefusedAndLeaveNothing) {
  // A directory, a pipe and a device are never replaced by the finished file; nor does a refusal
  // of one output leave another one begun.
  const auto taken = out.Path() / "taken";
  const auto pipe = out.Path() / "pipe";
  const auto pipeMkv = out.Path() / "pipe.mkv";
  const auto file = out.Path() / "file";
  const auto loop = out.Path() / "loop";
  const auto lost = out.Path() / "lost.mkv";
  std::filesystem::create_directory(taken);
  std::filesystem::create_symlink("loop", loop);
  std::filesystem::create_symlink("missing/lost.mkv", lost);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(pipeMkv.c_str(), 0600), 0);
  std::ofstream(file) << "x";
  const auto log = (out.Path() / "run.log").string();
  const std::vector<std::vector<std::string>> cases = {
      {"--wav", taken.string()},
      {"--wav", pipe.string()},
      {"--gf1-trace", pipe.string()},
      {"--record", pipeMkv.string()},
      // A loop of symbolic links, and a link into a directory that does not exist.
      {"--wav", loop.string()},
      {"--gf1-trace", loop.string()},
      {"--record", lost.string()},
      {"--frame-log", log, "--wav", (out.Path() / "missing" / "x.wav").string()},
      {"--frame-log", log, "--gf1-trace", taken.string()},
      {"--frame-log", log, "--record", (out.Path() / "run.avi").string()},
      {"--frame-log", log, "--dump-frames", "1", "--dump-dir", file.string()},
      // The dump directory is not made for a run that does not start.
      {"--dump-frames", "1", "--dump-dir", (out.Path() / "new" / "frames").string(), "--frame-log",
       (out.Path() / "missing" / "run.log").string()},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const auto r = Intro(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(out.Path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"file", "loop", "lost.mkv", "pipe", "pipe.mkv", "taken"}));
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    EXPECT_TRUE(std::filesystem::is_fifo(pipeMkv));
  }
}

std::vector<std::string> NamesUnder(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(directory))
    names.push_back(std::filesystem::relative(e.path(), directory).string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(HeadlessRunTest, SymlinkedOutputsAreWrittenThroughTheirLinks) {
  // Outputs kept in another directory (a synced folder, say) and linked to: each finished file
  // updates, or creates, the file its link points to, and the links stay.
  data.Write("qex.qim", SolidQimFile(11, 1));
  const TemporaryDirectory synced;
  const std::vector<std::string> outputs = {"run.wav", "run.trace", "run.mkv", "frame-000001.png"};
  for (const std::string& name : outputs) {
    std::filesystem::create_symlink(synced.Path() / name, out.Path() / name);
    // One of them exists already, the others are made by the run.
    if (name == "run.wav") std::ofstream(synced.Path() / name) << "old";
  }
  const auto r = Intro({"--seed", "0", "--key-at", "0", "--wav", (out.Path() / "run.wav").string(),
                        "--gf1-trace", (out.Path() / "run.trace").string(), "--record",
                        (out.Path() / "run.mkv").string(), "--record-size", "64x48",
                        "--dump-frames", "1", "--dump-dir", out.Path().string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const std::string& name : outputs) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::filesystem::is_symlink(out.Path() / name));
    EXPECT_TRUE(
        std::filesystem::is_regular_file(std::filesystem::symlink_status(synced.Path() / name)));
  }
  EXPECT_GT(std::filesystem::file_size(synced.Path() / "run.wav"), 44u);
  std::vector<std::string> sorted = outputs;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(NamesUnder(synced.Path()), sorted);
  std::vector<std::string> links;
  for (const auto& e : std::filesystem::directory_iterator(out.Path()))
    links.push_back(e.path().filename().string());
  std::sort(links.begin(), links.end());
  EXPECT_EQ(links, sorted);
}

TEST_F(HeadlessRunTest, DumpedFramesAreWritten) {
  data.Write("qex.qim", SolidQimFile(11, 1));
  const auto dir = out.Path() / "frames";
  const auto r =
      Intro({"--seed", "0", "--key-at", "0", "--dump-frames", "1,140", "--dump-dir", dir.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "frame-000001.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "frame-000140.png"));
}

TEST_F(HeadlessRunTest, AnInterruptedRunLeavesNoUnfinishedOutput) {
  // A run that would take hours of virtual time, stopped by a signal once every output is under
  // way. The frame log, the WAV file, the GF1 trace and the recording are cut short and go; a
  // frame dumped whole stays, and a dump directory that received nothing goes with the run.
  data.Write("qex.qim", SolidQimFile(11, 1));
  const auto log = out.Path() / "run.log";
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const bool early = signal == SIGINT;
    std::vector<std::string> command = {QEX_INTRO_BINARY,
                                        "--headless",
                                        "--no-card",
                                        "--key-at",
                                        "100000000",
                                        "--data",
                                        data.Path().string(),
                                        "--frame-log",
                                        log.string(),
                                        "--wav",
                                        (out.Path() / "run.wav").string(),
                                        "--gf1-trace",
                                        (out.Path() / "run.trace").string(),
                                        "--record",
                                        (out.Path() / "run.mkv").string(),
                                        "--record-size",
                                        "64x48",
                                        "--dump-frames",
                                        early ? "1,9000000" : "9000000",
                                        "--dump-dir",
                                        (out.Path() / "frames").string()};
    std::error_code ec;
    const auto r =
        test::InterruptProcess(command, signal, [&] { return test::TemporarySize(log) > 10'000; });
    EXPECT_EQ(r.exitCode, 128 + signal) << r.err;
    EXPECT_EQ(r.err, std::string("intro: stopped by ") + (early ? "SIGINT" : "SIGTERM") +
                         "; the unfinished outputs are removed\n");
    const std::vector<std::string> kept =
        early ? std::vector<std::string>{"frames", "frames/frame-000001.png"}
              : std::vector<std::string>{};
    EXPECT_EQ(NamesUnder(out.Path()), kept);
    for (const auto& e : std::filesystem::directory_iterator(out.Path()))
      std::filesystem::remove_all(e.path(), ec);
  }
}

TEST_F(HeadlessRunTest, AnInterruptedFrameLogBehindALinkGoesAndTheLinkStays) {
  // The frame log is written beside the file the link points to; cut short, it goes, and the
  // file it would have replaced stays as it was.
  const auto target = out.Path() / "elsewhere.log";
  const auto link = out.Path() / "run.log";
  std::filesystem::create_symlink(target.filename(), link);
  data.Write("qex.qim", SolidQimFile(11, 1));
  std::ofstream(target) << "the last log\n";
  const auto r =
      test::InterruptProcess({QEX_INTRO_BINARY, "--headless", "--no-card", "--key-at", "100000000",
                              "--data", data.Path().string(), "--frame-log", link.string()},
                             SIGTERM, [&] { return test::TemporarySize(target) > 10'000; });
  EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(link)));
  EXPECT_EQ(ReadLines(target), std::vector<std::string>{"the last log"});
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(out.Path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"elsewhere.log", "run.log"}));
}

TEST_F(HeadlessRunTest, AClosedStandardOutputCostsNoOutput) {
  // `intro --headless --record r.mkv | head -1`: the reader is gone long before the closing
  // text, which must not end the run by SIGPIPE with its files unmade.
  data.Write("qex.qim", SolidQimFile(11, 1));
  const TemporaryDirectory scratch;
  const auto status = scratch.Path() / "status";
  const auto r = RunProcess({"/bin/sh",
                             "-c",
                             "{ \"$0\" \"$@\"; echo $? > '" + status.string() + "'; } | head -1",
                             QEX_INTRO_BINARY,
                             "--headless",
                             "--no-card",
                             "--data",
                             data.Path().string(),
                             "--seed",
                             "0",
                             "--key-at",
                             "2000",
                             "--record",
                             (out.Path() / "r.mkv").string(),
                             "--record-size",
                             "32x24",
                             "--wav",
                             (out.Path() / "r.wav").string(),
                             "--frame-log",
                             (out.Path() / "r.log").string()});
  EXPECT_EQ(r.out, std::string(kStartupLines[0]) + "\n");
  EXPECT_EQ(ReadLines(status), std::vector<std::string>{"0"}) << r.err;
  EXPECT_EQ(NamesUnder(out.Path()), (std::vector<std::string>{"r.log", "r.mkv", "r.wav"}));
  EXPECT_GT(std::filesystem::file_size(out.Path() / "r.mkv"), 1000u);
  EXPECT_GT(ReadLines(out.Path() / "r.log").size(), 140u);
}

TEST_F(HeadlessRunTest, TheFrameLogAppearsOnlyWhenTheRunIsDone) {
  // While the run goes, the log grows under its temporary name only.
  data.Write("qex.qim", SolidQimFile(11, 1));
  const auto log = out.Path() / "run.log";
  bool seenEarly = false;
  const auto r =
      test::InterruptProcess({QEX_INTRO_BINARY, "--headless", "--no-card", "--key-at", "100000000",
                              "--data", data.Path().string(), "--frame-log", log.string()},
                             SIGINT, [&] {
                               seenEarly = seenEarly || std::filesystem::exists(log);
                               return test::TemporarySize(log) > 10'000;
                             });
  EXPECT_EQ(r.exitCode, 128 + SIGINT) << r.err;
  EXPECT_FALSE(seenEarly);
  EXPECT_TRUE(std::filesystem::is_empty(out.Path()));
}

}  // namespace
}  // namespace qex
