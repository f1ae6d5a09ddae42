// `intro --headless --record`: the run's frames and sound in a video file, read back with FFmpeg.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "host/files/png_file.h"
#include "host/headless/frame_outputs.h"
#include "host/recording/frame_scaler.h"
#include "host/recording/recorder.h"
#include "pictures/qim.h"
#include "support/media_file.h"
#include "support/test_machine.h"

namespace qex {
namespace {

using test::ReadLines;
using test::RunProcess;
using test::TemporaryDirectory;

// A QIM picture in which neighbouring pixels differ, stored as literal codes (never EBh).
std::vector<std::uint8_t> CardQimFile(std::uint8_t seed) {
  std::vector<std::uint8_t> file(kQimSignature, kQimSignature + 32);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c)
      file.push_back(static_cast<std::uint8_t>((i * (c + 1) + seed) & 63));
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      file.push_back(static_cast<std::uint8_t>((x * 3 + y * 7 + seed) % 235));
  return file;
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  std::string bytes(static_cast<std::size_t>(std::filesystem::file_size(path, ec)), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

using test::Names;

host::IndexedImage ReadDump(const std::filesystem::path& png) {
  host::IndexedImage image;
  std::string error;
  EXPECT_TRUE(host::ReadIndexedPng(png, &image, &error)) << error;
  image.palette.resize(256);
  return image;
}

std::uint32_t Colour(const host::IndexedImage& image, std::size_t i) {
  const auto& c = image.palette[image.pixels[i]];
  return std::uint32_t{c[0]} << 16 | std::uint32_t{c[1]} << 8 | c[2];
}

// The dumped frame scaled as the recording scales it (a reduced picture mixes pixels).
std::vector<std::uint32_t> ExpectedPicture(const std::filesystem::path& png, int w, int h) {
  const host::IndexedImage image = ReadDump(png);
  std::vector<std::uint8_t> palette(768, 0);
  for (std::size_t i = 0; i < image.palette.size(); ++i)
    for (int c = 0; c < 3; ++c) palette[i * 3 + c] = image.palette[i][c];
  std::vector<std::uint32_t> out(std::size_t(w) * h);
  host::FrameScaler(w, h).ScaleRgb(image.pixels.data(), palette.data(), out.data(), w);
  return out;
}

// A 4:3 frame at least 320 x 240 by the scaling rule alone: each output pixel is the frame
// buffer's pixel under its centre.
std::vector<std::uint32_t> EnlargedPicture(const host::IndexedImage& image, int w, int h) {
  std::vector<std::uint32_t> out(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out[std::size_t(y) * w + x] = Colour(
          image, std::size_t((2 * y + 1) * 200 / (2 * h)) * 320 + (2 * x + 1) * 320 / (2 * w));
  return out;
}

// The largest difference between the two pictures' mean colours over 16 x 16 blocks, per
// channel: lossy coding keeps these, and a wrong colour matrix or range moves them.
double BlockColourDifference(const std::vector<std::uint32_t>& a,
                             const std::vector<std::uint32_t>& b, int w, int h) {
  double worst = 0;
  for (int by = 0; by + 16 <= h; by += 16)
    for (int bx = 0; bx + 16 <= w; bx += 16)
      for (int shift : {0, 8, 16}) {
        double sa = 0, sb = 0;
        for (int y = by; y < by + 16; ++y)
          for (int x = bx; x < bx + 16; ++x) {
            sa += (a[std::size_t(y) * w + x] >> shift) & 0xFF;
            sb += (b[std::size_t(y) * w + x] >> shift) & 0xFF;
          }
        worst = std::max(worst, std::abs(sa - sb) / 256.0);
      }
  return worst;
}

class RecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data.Write("qex.qim", CardQimFile(1));
    data.Write("present.qim", CardQimFile(2));
    data.Write("intro2.qim", CardQimFile(3));
  }
  test::ProcessResult Intro(std::vector<std::string> extra) {
    std::vector<std::string> command = {
        QEX_INTRO_BINARY, "--headless",        "--no-card", "--seed", "0", "--key-at", "0",
        "--data",         data.Path().string()};
    command.insert(command.end(), extra.begin(), extra.end());
    return RunProcess(command);
  }
  TemporaryDirectory data, out;
};

constexpr int kWidth = 160, kHeight = 120;                // reduced: pixels mixed
constexpr std::int64_t kSamplesPerRetrace = 44'100 / 70;  // 630

TEST_F(RecordingTest, MkvHoldsEveryRetraceExactlyAndInSync) {
  const auto mkv = out.Path() / "run.mkv";
  const auto log = out.Path() / "frames.log";
  const auto dumps = out.Path() / "dumps";
  const std::vector<int> dumped = {1, 140, 141, 281, 385};
  // 320 x 240: the smallest 4:3 size that enlarges both ways (rows of 1 and 2).
  const auto r =
      Intro({"--record", mkv.string(), "--record-size", "320x240", "--frame-log", log.string(),
             "--dump-frames", "1,140,141,281,385", "--dump-dir", dumps.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");  // no progress bar when standard error is not a terminal
  const int retraces = static_cast<int>(ReadLines(log).size());
  ASSERT_GE(retraces, 385);

  std::set<int> keep;
  for (int k : dumped) keep.insert(k - 1);
  const test::MediaFile m = test::ReadMediaFile(mkv, keep);
  ASSERT_EQ(m.error, "");
  EXPECT_EQ(m.videoCodec, "ffv1");
  EXPECT_EQ(m.audioCodec, "flac");
  EXPECT_EQ(m.width, 320);
  EXPECT_EQ(m.height, 240);
  EXPECT_EQ(m.sampleAspectNum, 0);  // square pixels: the container says nothing
  EXPECT_DOUBLE_EQ(m.frameRate, 70.0);
  ASSERT_EQ(static_cast<int>(m.videoSeconds.size()), retraces);
  // Retrace k at k / 70 s; Matroska keeps milliseconds.
  for (int i = 0; i < retraces; ++i) ASSERT_NEAR(m.videoSeconds[i], (i + 1) / 70.0, 0.0006) << i;
  for (int k : dumped) {
    SCOPED_TRACE(k);
    ASSERT_EQ(m.frames.count(k - 1), 1u);
    EXPECT_TRUE(m.frames.at(k - 1) ==
                EnlargedPicture(ReadDump(host::FrameDumpPath(dumps, k)), 320, 240));
  }
  // Every output sample from time 0 to the end of the run: 630 per retrace.
  EXPECT_EQ(m.audioRate, 44'100);
  EXPECT_EQ(m.audioChannels, 2);
  EXPECT_DOUBLE_EQ(m.audioStartSeconds, 0.0);
  EXPECT_NEAR(double(m.audioSamples), double(retraces * kSamplesPerRetrace),
              double(kSamplesPerRetrace));

  // The same seed, the same file, whatever else the run wrote.
  const auto again = out.Path() / "again.mkv";
  ASSERT_EQ(Intro({"--record", again.string(), "--record-size", "320x240"}).exitCode, 0);
  EXPECT_TRUE(ReadBytes(mkv) == ReadBytes(again));
  EXPECT_EQ(Names(out.Path()),
            (std::vector<std::string>{"again.mkv", "dumps", "frames.log", "run.mkv"}));
}

TEST_F(RecordingTest, TheNativeFormIsTheFrameBufferItselfShownFourByThree) {
  const auto mkv = out.Path() / "archive.mkv";
  const auto log = out.Path() / "frames.log";
  const auto dumps = out.Path() / "dumps";
  // 140 and 141 hold one picture (ZMBV codes the second as no change), 281 follows the first
  // key frame after 140.
  const std::vector<int> dumped = {1, 140, 141, 281, 385};
  const auto r =
      Intro({"--record", mkv.string(), "--record-size", "native", "--frame-log", log.string(),
             "--dump-frames", "1,140,141,281,385", "--dump-dir", dumps.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const int retraces = static_cast<int>(ReadLines(log).size());
  std::set<int> keep;
  for (int k : dumped) keep.insert(k - 1);
  const test::MediaFile m = test::ReadMediaFile(mkv, keep);
  ASSERT_EQ(m.error, "");
  EXPECT_EQ(m.videoCodec, "zmbv");
  EXPECT_EQ(m.pixelFormat, "pal8");
  EXPECT_EQ(m.audioCodec, "flac");
  EXPECT_EQ(m.width, 320);
  EXPECT_EQ(m.height, 200);
  // Shown 4:3: 320 pixels of 5 : 200 of 6.
  ASSERT_GT(m.sampleAspectDen, 0);
  EXPECT_EQ(std::int64_t{320} * m.sampleAspectNum * 3, std::int64_t{200} * m.sampleAspectDen * 4);
  EXPECT_DOUBLE_EQ(m.frameRate, 70.0);
  ASSERT_EQ(static_cast<int>(m.videoSeconds.size()), retraces);
  for (int i = 0; i < retraces; ++i) ASSERT_NEAR(m.videoSeconds[i], (i + 1) / 70.0, 0.0006) << i;
  for (int k : dumped) {
    SCOPED_TRACE(k);
    ASSERT_EQ(m.frames.count(k - 1), 1u);
    const host::IndexedImage image = ReadDump(host::FrameDumpPath(dumps, k));
    std::vector<std::uint32_t> expected(64'000);
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = Colour(image, i);
    EXPECT_TRUE(m.frames.at(k - 1) == expected);
  }
  EXPECT_NEAR(double(m.audioSamples), double(retraces * kSamplesPerRetrace),
              double(kSamplesPerRetrace));
  // The same seed, the same file.
  const auto again = out.Path() / "again.mkv";
  ASSERT_EQ(Intro({"--record", again.string(), "--record-size", "native"}).exitCode, 0);
  EXPECT_TRUE(ReadBytes(mkv) == ReadBytes(again));
}

TEST_F(RecordingTest, MkvWithTheCardCarriesTheSoundSampleForSample) {
  // The machine with its sound card playing a real module: the FLAC track decodes to exactly
  // the samples of the run's WAV file, from the first to the last.
  QEX_SKIP_WITHOUT_TESTDATA();
  std::ifstream module(std::filesystem::path(QEX_TESTDATA_DIR) / "mods" / "high-score.mod",
                       std::ios::binary);
  ASSERT_TRUE(module) << "no test module";
  data.Write("intro.dat", std::vector<std::uint8_t>(std::istreambuf_iterator<char>(module), {}));
  const auto mkv = out.Path() / "music.mkv";
  const auto wav = out.Path() / "music.wav";
  const auto log = out.Path() / "frames.log";
  const std::vector<std::string> command = {
      QEX_INTRO_BINARY, "--headless",         "--seed",      "0",          "--key-at",      "0",
      "--data",         data.Path().string(), "--record",    mkv.string(), "--record-size", "64x48",
      "--wav",          wav.string(),         "--frame-log", log.string()};
  const auto r = RunProcess(command);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const int retraces = static_cast<int>(ReadLines(log).size());
  const test::MediaFile m = test::ReadMediaFile(mkv, {});
  ASSERT_EQ(m.error, "");
  EXPECT_EQ(static_cast<int>(m.videoSeconds.size()), retraces);
  EXPECT_NEAR(double(m.audioSamples), double(retraces * kSamplesPerRetrace),
              double(kSamplesPerRetrace));
  EXPECT_GT(m.audioPeak, 0.05);  // the music is there
  const std::string wavBytes = ReadBytes(wav);
  ASSERT_GT(wavBytes.size(), 44u);
  std::vector<std::int16_t> wavSamples((wavBytes.size() - 44) / 2);
  std::memcpy(wavSamples.data(), wavBytes.data() + 44, wavSamples.size() * 2);
  EXPECT_TRUE(m.pcm == wavSamples) << m.pcm.size() << " vs " << wavSamples.size();
}

TEST_F(RecordingTest, Mp4IsH264AndAacInSync) {
  data.Write("qex.qim", test::SolidQimFile(60, 0));  // saturated red: shows a wrong matrix
  const auto mp4 = out.Path() / "share.mp4";
  const auto dumps = out.Path() / "dumps";
  const auto log = out.Path() / "frames.log";
  const auto r = Intro({"--record", mp4.string(), "--record-size", "160x120", "--frame-log",
                        log.string(), "--dump-frames", "140,281", "--dump-dir", dumps.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const int retraces = static_cast<int>(ReadLines(log).size());
  const test::MediaFile m = test::ReadMediaFile(mp4, {139, 280});
  ASSERT_EQ(m.error, "");
  EXPECT_EQ(m.videoCodec, "h264");
  EXPECT_EQ(m.pixelFormat, "yuv420p");
  EXPECT_EQ(m.audioCodec, "aac");
  EXPECT_DOUBLE_EQ(m.frameRate, 70.0);
  ASSERT_EQ(static_cast<int>(m.videoSeconds.size()), retraces);
  for (int i = 0; i < retraces; ++i) ASSERT_NEAR(m.videoSeconds[i], (i + 1) / 70.0, 1e-6) << i;
  EXPECT_NEAR(m.audioStartSeconds, 0.0, 1e-6);
  // The container trims the AAC encoder's priming and padding; a decoder that ignores the
  // trimming at the end returns up to one AAC frame (1,024 samples) more.
  EXPECT_NEAR(m.audioSeconds, retraces / 70.0, 1 / 70.0);
  EXPECT_GE(m.audioSamples, retraces * kSamplesPerRetrace - kSamplesPerRetrace);
  EXPECT_LE(m.audioSamples, retraces * kSamplesPerRetrace + 1024);
  // Lossy, but the colours are the picture's: a wrong colour matrix or range is far off.
  for (int k : {140, 281}) {
    SCOPED_TRACE(k);
    ASSERT_EQ(m.frames.count(k - 1), 1u);
    EXPECT_LT(BlockColourDifference(m.frames.at(k - 1),
                                    ExpectedPicture(host::FrameDumpPath(dumps, k), kWidth, kHeight),
                                    kWidth, kHeight),
              4.0);
  }
}

TEST_F(RecordingTest, BadOutputsAreRefusedAndLeaveNothing) {
  std::filesystem::create_directory(out.Path() / "taken.mkv");
  const std::vector<std::vector<std::string>> cases = {
      {(out.Path() / "run.avi").string()},
      {(out.Path() / "run").string()},
      {(out.Path() / "missing" / "run.mkv").string()},
      {(out.Path() / "taken.mkv").string()},
      // The native form is lossless: H.264's 4:2:0 would lose the colours of single pixels.
      {(out.Path() / "run.mp4").string(), "--record-size", "native"},
  };
  for (const std::vector<std::string>& c : cases) {
    SCOPED_TRACE(c.front());
    std::vector<std::string> args = {"--record"};
    args.insert(args.end(), c.begin(), c.end());
    const auto r = Intro(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(Names(out.Path()), std::vector<std::string>{"taken.mkv"});
  }
}

TEST(RecorderTest, AFailedFinishLeavesNothing) {
  // The recording's directory vanishes during the run: the final rename fails, and the
  // recording says so instead of claiming a file.
  TemporaryDirectory out;
  const auto directory = out.Path() / "gone";
  std::filesystem::create_directory(directory);
  std::string error;
  auto recorder = host::Recorder::Open({directory / "run.mkv", 64, 48}, &error);
  ASSERT_NE(recorder, nullptr) << error;
  machine::Vga vga;
  vga.SetMode(machine::Vga::kModeGraphics);
  std::vector<std::int16_t> sound(2 * 630, 100);
  for (std::uint64_t k = 1; k <= 5; ++k) {
    recorder->WriteFrames(sound.data(), 630);
    recorder->OnRetrace(k, machine::RetraceInstant(k), vga);
  }
  std::filesystem::remove_all(directory);
  EXPECT_FALSE(recorder->Finish(&error));
  EXPECT_NE(error.find("run.mkv"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(directory));
}

TEST(RecorderTest, TheFileDoesNotDependOnHowManyThreadsOrCoresCodeIt) {
  TemporaryDirectory out;
  // The workers, and the FFV1 encoder's threads (one per core, up to a thread per slice).
  auto record = [&](const std::string& name, int workers, int cores) {
    std::string error;
    auto recorder =
        host::Recorder::Open({out.Path() / name, 96, 72, workers, false, cores}, &error);
    EXPECT_NE(recorder, nullptr) << error;
    if (!recorder) return std::string();
    machine::Vga vga;
    vga.SetMode(machine::Vga::kModeGraphics);
    std::vector<std::int16_t> sound(2 * 630);
    for (std::uint64_t k = 1; k <= 40; ++k) {
      for (std::size_t i = 0; i < sound.size(); ++i)
        sound[i] = static_cast<std::int16_t>((k * 631 + i * 17) % 20'000);
      recorder->WriteFrames(sound.data(), 630);
      // Every third frame repeats the one before; the others change the picture or the DAC.
      if (k % 3 != 0) {
        vga.Window()[(k * 997) % 64'000] = static_cast<std::uint8_t>(k);
        vga.Palette().SetWriteIndex(static_cast<std::uint8_t>(k));
        for (int c = 0; c < 3; ++c) vga.Palette().Write(static_cast<std::uint8_t>(k + c));
      }
      recorder->OnRetrace(k, machine::RetraceInstant(k), vga);
    }
    EXPECT_TRUE(recorder->Finish(&error)) << error;
    return ReadBytes(out.Path() / name);
  };
  const std::string one = record("one.mkv", 1, 1);
  EXPECT_FALSE(one.empty());
  EXPECT_TRUE(one == record("five.mkv", 5, 64));
  EXPECT_TRUE(one == record("host.mkv", 0, 0));
}

TEST(RecorderTest, TheDefaultSizeIsTheDumpedFrameInWholeBlocks) {
  // 1280 x 960: each frame buffer pixel 4 wide and 5 or 4 tall, exactly its colour, compared
  // with the frames as --dump-frames writes them.
  TemporaryDirectory out;
  std::string error;
  auto recorder = host::Recorder::Open({out.Path() / "run.mkv"}, &error);
  ASSERT_NE(recorder, nullptr) << error;
  host::FrameDumper dumper({1, 3}, out.Path());
  machine::Vga vga;
  vga.SetMode(machine::Vga::kModeGraphics);
  vga.Palette().SetWriteIndex(0);
  for (int i = 0; i < 768; ++i) vga.Palette().Write(static_cast<std::uint8_t>((i * 11) & 63));
  std::vector<std::int16_t> sound(2 * 630, 0);
  for (std::uint64_t k = 1; k <= 3; ++k) {
    for (std::size_t i = 0; i < machine::kFrameBufferBytes; ++i)
      vga.Window()[i] = static_cast<std::uint8_t>((i % 320) * 3 + (i / 320) * 7 + k);
    recorder->WriteFrames(sound.data(), 630);
    recorder->OnRetrace(k, machine::RetraceInstant(k), vga);
    dumper.OnRetrace(k, machine::RetraceInstant(k), vga);
  }
  ASSERT_TRUE(recorder->Finish(&error)) << error;
  ASSERT_EQ(dumper.Error(), "");
  const test::MediaFile m = test::ReadMediaFile(out.Path() / "run.mkv", {0, 2});
  ASSERT_EQ(m.error, "");
  EXPECT_EQ(m.width, 1280);
  EXPECT_EQ(m.height, 960);
  ASSERT_EQ(m.videoSeconds.size(), 3u);
  for (int k : {1, 3}) {
    SCOPED_TRACE(k);
    ASSERT_EQ(m.frames.count(k - 1), 1u);
    EXPECT_TRUE(m.frames.at(k - 1) ==
                EnlargedPicture(ReadDump(host::FrameDumpPath(out.Path(), k)), 1280, 960));
  }
}

TEST(RecorderTest, TheLargestPictureSizeIsRecordedLosslessly) {
  // 7680 x 4320, the largest --record-size takes: FFV1 codes it in more slices than a smaller
  // picture, and it still decodes to the scaled frame exactly.
  TemporaryDirectory out;
  constexpr int kW = 7680, kH = 4320;
  std::string error;
  auto recorder = host::Recorder::Open({out.Path() / "big.mkv", kW, kH}, &error);
  ASSERT_NE(recorder, nullptr) << error;
  machine::Vga vga;
  vga.SetMode(machine::Vga::kModeGraphics);
  for (std::size_t i = 0; i < machine::kFrameBufferBytes; ++i)
    vga.Window()[i] = static_cast<std::uint8_t>(i % 251);
  vga.Palette().SetWriteIndex(0);
  for (int i = 0; i < 768; ++i) vga.Palette().Write(static_cast<std::uint8_t>(i * 7));
  std::vector<std::int16_t> sound(2 * 630, 0);
  for (std::uint64_t k = 1; k <= 2; ++k) {
    recorder->WriteFrames(sound.data(), 630);
    recorder->OnRetrace(k, machine::RetraceInstant(k), vga);
  }
  ASSERT_TRUE(recorder->Finish(&error)) << error;
  const test::MediaFile m = test::ReadMediaFile(out.Path() / "big.mkv", {1});
  ASSERT_EQ(m.error, "");
  EXPECT_EQ(m.width, kW);
  EXPECT_EQ(m.height, kH);
  EXPECT_EQ(m.videoSeconds.size(), 2u);
  std::vector<std::uint32_t> expected(std::size_t(kW) * kH);
  host::FrameScaler(kW, kH).Scale(vga.Window(), vga.Palette().Entries(), expected.data(), kW);
  ASSERT_EQ(m.frames.count(1), 1u);
  EXPECT_TRUE(m.frames.at(1) == expected);
}

TEST_F(RecordingTest, AnInterruptedRecordingLeavesNothing) {
  // A run that would take hours of virtual time, stopped by a signal part-way.
  const auto file = out.Path() / "long.mkv";
  const std::vector<std::string> command = {
      QEX_INTRO_BINARY,     "--headless", "--no-card",   "--key-at",      "100000000", "--data",
      data.Path().string(), "--record",   file.string(), "--record-size", "64x48"};
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const pid_t pid = fork();
    if (pid == 0) {
      std::freopen("/dev/null", "w", stdout);
      std::vector<char*> argv;
      for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    // Wait until the recording is under way: its temporary file exists.
    for (int i = 0; i < 500 && Names(out.Path()).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Names(out.Path()).size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
    EXPECT_EQ(Names(out.Path()), std::vector<std::string>{});
  }
}

TEST_F(RecordingTest, ATerminalSeesAProgressBarThatMakesWayForTheClosingNote) {
  const auto file = out.Path() / "run.mkv";
  const std::vector<std::string> command = {QEX_INTRO_BINARY,
                                            "--headless",
                                            "--no-card",
                                            "--seed",
                                            "0",
                                            "--key-at",
                                            "0",
                                            "--data",
                                            data.Path().string(),
                                            "--record",
                                            file.string(),
                                            "--record-size",
                                            "64x48"};
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string screen;
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) screen.append(buffer, n);
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
  const std::size_t bar = screen.find("recording [");
  ASSERT_NE(bar, std::string::npos) << screen;
  EXPECT_NE(screen.find("%", bar), std::string::npos);
  // The bar is drawn a last time at 100 %, with the file's size, and its line ended before the
  // closing note is written.
  const std::size_t note = screen.find("NOTE!!!");
  ASSERT_NE(note, std::string::npos);
  const std::size_t last = screen.rfind("\rrecording [", note);
  ASSERT_NE(last, std::string::npos) << screen;
  const std::size_t end = screen.find('\n', last);
  ASSERT_LT(end, note) << screen;
  const std::string line = screen.substr(last, end - last);
  EXPECT_NE(line.find("[##############################] 100%"), std::string::npos) << line;
  EXPECT_TRUE(line.find(" kB ") != std::string::npos || line.find(" MB ") != std::string::npos)
      << line;
  EXPECT_NE(line.find("x"), std::string::npos) << line;  // the speed, times real time
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(RecordingTest, WithoutADisplayTheIntroIsRecordedToTheCurrentDirectory) {
  const std::vector<std::string> command = {
      QEX_INTRO_BINARY, "--no-card",          "--seed",        "0",    "--key-at", "0",
      "--data",         data.Path().string(), "--record-size", "64x48"};
  const auto r = RunProcess(command, {out.Path(), {"DISPLAY", "WAYLAND_DISPLAY"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto file = out.Path() / "intro.mp4";
  ASSERT_TRUE(std::filesystem::exists(file));
  ASSERT_FALSE(r.err.empty());
  const std::string lastLine = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
  EXPECT_NE(lastLine.find(file.string()), std::string::npos) << r.err;
  const test::MediaFile m = test::ReadMediaFile(file, {});
  EXPECT_EQ(m.error, "");
  EXPECT_EQ(m.videoCodec, "h264");
}

}  // namespace
}  // namespace qex
