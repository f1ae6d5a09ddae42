// The recorder (FFmpeg), the desktop (SDL) and the PNG and CRC-32 functions (libpng, zlib) are
// plugins beside the programs, loaded only by a run that records, opens a window or the audio
// device, or writes a frame log or frame dumps: a run that does none of these maps none of their
// libraries and runs without them; one that needs a missing plugin says why in one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_machine.h"
#include "tools/introtool/assets.h"

namespace qex {
namespace {

using test::RunProcess;
using test::TemporaryDirectory;

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class FrontEndPluginsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(introtool::WriteDefaultAssets(data.Path(), &error)) << error;
    // The programs copied alone into a directory: no plugin beside them.
    for (const char* program : {QEX_INTRO_BINARY, QEX_GUSPLAY_BINARY})
      std::filesystem::copy_file(program, alone.Path() / std::filesystem::path(program).filename());
  }
  std::string Alone(const char* program) const {
    return (alone.Path() / std::filesystem::path(program).filename()).string();
  }
  std::vector<std::string> Headless(const std::string& intro) const {
    return {intro, "--headless", "--data", data.Path().string(), "--seed", "0", "--key-at", "0"};
  }
  TemporaryDirectory data, alone, out;
};

TEST_F(FrontEndPluginsTest, AHeadlessRunMapsNoPluginAndARecordingLoadsItsOwn) {
  // The dynamic loader's own account of every object it maps, on standard error.
  auto mapped = [&](std::vector<std::string> extra) {
    std::vector<std::string> command = {"/usr/bin/env", "LD_DEBUG=files"};
    for (const std::string& arg : Headless(QEX_INTRO_BINARY)) command.push_back(arg);
    command.insert(command.end(), extra.begin(), extra.end());
    const test::ProcessResult r = RunProcess(command);
    EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 2000);
    return r.err;
  };
  const std::string plain = mapped({"--wav", (out.Path() / "a.wav").string()});
  for (const char* library :
       {"libavcodec", "libavformat", "libSDL2", "libpng", "libz.", "qexintro-"})
    EXPECT_EQ(plain.find(library), std::string::npos) << library << " is mapped by a plain run";
  const std::string frames = mapped({"--frame-log", (out.Path() / "f.log").string(),
                                     "--dump-frames", "1", "--dump-dir", out.Path().string()});
  EXPECT_NE(frames.find("qexintro-zlib.so"), std::string::npos);
  EXPECT_NE(frames.find("libpng"), std::string::npos);
  EXPECT_EQ(frames.find("libavcodec"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(out.Path() / "frame-000001.png"));
  const std::string recording =
      mapped({"--record", (out.Path() / "a.mkv").string(), "--record-size", "64x48"});
  EXPECT_NE(recording.find("qexintro-recording.so"), std::string::npos);
  EXPECT_NE(recording.find("libavcodec"), std::string::npos);
  EXPECT_EQ(recording.find("libSDL2"), std::string::npos);
}

TEST_F(FrontEndPluginsTest, WithoutItsPluginsAProgramRunsHeadlessAndRefusesWhatNeedsThemInOneLine) {
  // Headless and a WAV: the same sound as beside the plugins.
  const auto a = out.Path() / "alone.wav", b = out.Path() / "beside.wav";
  auto withWav = [&](const std::string& intro, const std::filesystem::path& wav) {
    std::vector<std::string> command = Headless(intro);
    command.insert(command.end(), {"--wav", wav.string()});
    return RunProcess(command);
  };
  ASSERT_EQ(withWav(Alone(QEX_INTRO_BINARY), a).exitCode, 0);
  ASSERT_EQ(withWav(QEX_INTRO_BINARY, b).exitCode, 0);
  EXPECT_EQ(ReadBytes(a), ReadBytes(b));

  // A recording: refused before the run, nothing left behind.
  std::vector<std::string> record = Headless(Alone(QEX_INTRO_BINARY));
  record.insert(record.end(), {"--record", (out.Path() / "run.mkv").string()});
  const test::ProcessResult r = RunProcess(record);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(Lines(r.err), 1u) << r.err;
  EXPECT_NE(r.err.find("cannot record to"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("qexintro-recording.so"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(out.Path() / "run.mkv"));

  // A frame log and frame dumps: refused before the run, nothing left behind.
  struct Refused {
    std::vector<std::string> options;
    const char* reason;
  };
  const Refused refused[] = {
      {{"--frame-log", (out.Path() / "f.log").string()}, "cannot write the frame log"},
      {{"--dump-frames", "1", "--dump-dir", (out.Path() / "dumps").string()},
       "cannot dump frames to"},
  };
  for (const Refused& c : refused) {
    std::vector<std::string> command = Headless(Alone(QEX_INTRO_BINARY));
    command.insert(command.end(), c.options.begin(), c.options.end());
    const test::ProcessResult f = RunProcess(command);
    EXPECT_EQ(f.exitCode, 2) << c.reason;
    EXPECT_EQ(Lines(f.err), 1u) << f.err;
    EXPECT_NE(f.err.find(c.reason), std::string::npos) << f.err;
    EXPECT_NE(f.err.find("qexintro-zlib.so"), std::string::npos) << f.err;
  }
  EXPECT_FALSE(std::filesystem::exists(out.Path() / "f.log"));
  EXPECT_FALSE(std::filesystem::exists(out.Path() / "dumps"));

  // The desktop.
  const test::ProcessResult d =
      RunProcess({Alone(QEX_INTRO_BINARY), "--data", data.Path().string(), "--seed", "0"});
  EXPECT_EQ(d.exitCode, 1);
  EXPECT_EQ(Lines(d.err), 1u) << d.err;
  EXPECT_NE(d.err.find("qexintro-desktop.so"), std::string::npos) << d.err;
  EXPECT_NE(d.err.find("(--headless runs the intro without it)"), std::string::npos) << d.err;

  // gusplay on the audio device: it says why there is none and renders unheard, as without one.
  QEX_SKIP_WITHOUT_TESTDATA();
  const std::string mod = std::string(QEX_TESTDATA_DIR) + "/mods/high-score.mod";
  const test::ProcessResult g = RunProcess({Alone(QEX_GUSPLAY_BINARY), mod, "--seconds", "1"});
  EXPECT_EQ(g.exitCode, 0) << g.err;
  EXPECT_NE(g.err.find("gusplay: no audio device (cannot load"), std::string::npos) << g.err;
  EXPECT_NE(g.err.find("qexintro-desktop.so"), std::string::npos) << g.err;
  EXPECT_EQ(Lines(g.err), 1u) << g.err;
}

}  // namespace
}  // namespace qex
