// WAV files of the machine's sound, and `intro --wav`.
#include "host/files/wav_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "machine/audio.h"
#include "machine/time.h"
#include "support/test_machine.h"

namespace qex {
namespace {

using test::TemporaryDirectory;

// A file that cannot be opened gives an empty vector rather than an error, so callers assert the
// size before they index into the bytes.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Reads four bytes with the lowest first: 30h 00h 00h 00h gives 48. The top byte is widened to
// unsigned before its shift, since a value of 80h or more would not fit a signed int. The caller
// makes sure that at + 3 is inside the vector.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(WavFileTest, HeaderAndLittleEndianFramesAppearOnlyWhenFinished) {
  TemporaryDirectory dir;
  const auto path = dir.Path() / "out.wav";
  host::WavFileWriter wav(path);
  std::string error;
  ASSERT_TRUE(wav.Open(&error)) << error;
  // Three stereo frames, left sample first. The values cover both signs, both ends of the 16-bit
  // range and, with 0x1234, the byte order.
  const std::int16_t frames[] = {1, -2, 0x1234, -32768, 32767, 0};
  wav.WriteFrames(frames, 3);
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_TRUE(wav.Finish(&error)) << error;
  // One entry in the directory: the finished file, with no temporary file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);

  const auto b = ReadBytes(path);
  ASSERT_EQ(b.size(), 44u + 12);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  // The RIFF size leaves out its own eight leading bytes: 56 - 8 = 48.
  EXPECT_EQ(Le32(b, 4), 36u + 12);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le32(b, 16), 16u);
  EXPECT_EQ(b[20] | b[21] << 8, 1);  // PCM
  EXPECT_EQ(b[22] | b[23] << 8, 2);  // stereo
  EXPECT_EQ(Le32(b, 24), 44'100u);
  // Bytes per second: two channels of two bytes make 4 bytes a frame.
  EXPECT_EQ(Le32(b, 28), 44'100u * 4);
  EXPECT_EQ(b[32] | b[33] << 8, 4);
  EXPECT_EQ(b[34] | b[35] << 8, 16);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(Le32(b, 40), 12u);
  const std::vector<std::uint8_t> data(b.begin() + 44, b.end());
  EXPECT_EQ(data, (std::vector<std::uint8_t>{0x01, 0x00, 0xFE, 0xFF, 0x34, 0x12, 0x00, 0x80, 0xFF,
                                             0x7F, 0x00, 0x00}));
}

TEST(WavFileTest, AnUnfinishedFileIsNotWritten) {
  TemporaryDirectory dir;
  const auto path = dir.Path() / "out.wav";
  {
    // The inner scope destroys the writer without a call to Finish, so the check after it sees
    // what the destructor leaves behind.
    host::WavFileWriter wav(path);
    std::string error;
    ASSERT_TRUE(wav.Open(&error));
    const std::int16_t frame[2] = {5, 5};
    wav.WriteFrames(frame, 1);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  host::WavFileWriter nowhere(dir.Path() / "missing" / "out.wav");
  std::string error;
  EXPECT_FALSE(nowhere.Open(&error));
  EXPECT_NE(error.find("cannot write"), std::string::npos);
}

TEST(WavFileTest, IntroWavLastsExactlyTheRunsVirtualTime) {
  TemporaryDirectory data, out;
  data.Write("qex.qim", test::SolidQimFile(11, 1));
  const auto wavPath = out.Path() / "run.wav";
  const auto logPath = out.Path() / "frames.log";
  const auto r = test::RunProcess({QEX_INTRO_BINARY, "--headless", "--no-card", "--data",
                                   data.Path().string(), "--seed", "0", "--key-at", "0", "--wav",
                                   wavPath.string(), "--frame-log", logPath.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The run ends at its last retrace.
  const auto log = test::ReadLines(logPath);
  ASSERT_FALSE(log.empty());
  // A log line starts with its retrace number, ended by a space. The check above keeps back()
  // valid.
  const std::uint64_t lastRetrace = std::stoull(log.back().substr(0, log.back().find(' ')));
  const std::uint64_t frames = machine::OutputFramesBefore(machine::RetraceInstant(lastRetrace));
  const auto b = ReadBytes(wavPath);
  // This must stop the test on a mismatch, because the silence check below starts 44 bytes in.
  ASSERT_EQ(b.size(), 44 + 4 * frames);
  EXPECT_EQ(Le32(b, 40), 4 * frames);
  EXPECT_TRUE(std::all_of(b.begin() + 44, b.end(), [](std::uint8_t v) { return v == 0; }))
      << "no card: silence";

  // An output that cannot be opened ends the program with code 2 and a message.
  const auto bad =
      test::RunProcess({QEX_INTRO_BINARY, "--headless", "--no-card", "--data", data.Path().string(),
                        "--wav", (out.Path() / "no" / "x.wav").string()});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("intro: cannot write"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace qex
