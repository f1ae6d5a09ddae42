// The intro's music, run headless as a user runs it: a test module as intro.dat is heard from the
// first row on, the same in every run with the same seed, and the card's trace shows the player.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "machine/audio.h"
#include "machine/time.h"
#include "support/test_machine.h"

namespace qex {
namespace {

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class IntroMusicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QEX_SKIP_WITHOUT_TESTDATA();
    std::filesystem::copy_file(std::filesystem::path(QEX_TESTDATA_DIR) / "mods" / "tecnoballz.mod",
                               data.Path() / "intro.dat");
  }
  test::ProcessResult Intro(std::vector<std::string> extra) {
    std::vector<std::string> command = {QEX_INTRO_BINARY,     "--headless", "--data",
                                        data.Path().string(), "--seed",     "0",
                                        "--key-at",           "0"};
    command.insert(command.end(), extra.begin(), extra.end());
    return test::RunProcess(command);
  }
  test::TemporaryDirectory data, out;
};

// The first row is read on the sixth timer tick after StartPlayback, which runs at the start.
const std::uint64_t kFirstRowFrame =
    machine::OutputFramesBefore(6 * 23'864 * machine::kTicksPerPitClock);

TEST_F(IntroMusicTest, TheMusicIsHeardFromTheFirstRowOnAndEveryRunIsTheSame) {
  const auto a = out.Path() / "a.wav", b = out.Path() / "b.wav";
  ASSERT_EQ(Intro({"--wav", a.string()}).exitCode, 0);
  ASSERT_EQ(Intro({"--wav", b.string()}).exitCode, 0);
  const auto wav = ReadBytes(a);
  EXPECT_EQ(wav, ReadBytes(b));
  ASSERT_GT(wav.size(), 44u + 4 * 44'100 * 10);
  std::vector<std::int16_t> samples((wav.size() - 44) / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(wav[44 + 2 * i] | wav[45 + 2 * i] << 8);
  const std::size_t frames = samples.size() / 2;
  std::size_t firstSound = 0;
  while (firstSound < frames && samples[2 * firstSound] == 0 && samples[2 * firstSound + 1] == 0)
    ++firstSound;
  // Silence before the first row; sound within its first millisecond (the ramp from near
  // silence takes a few frames).
  EXPECT_GE(firstSound, kFirstRowFrame);
  EXPECT_LE(firstSound, kFirstRowFrame + 44);
  // No stretch of a tenth of a second is quiet until the end of the run.
  for (std::size_t w = kFirstRowFrame; w + 4'410 <= frames; w += 4'410) {
    int loudest = 0;
    for (std::size_t i = 2 * w; i < 2 * (w + 4'410); ++i)
      loudest = std::max(loudest, std::abs(int{samples[i]}));
    ASSERT_GT(loudest, 50) << "quiet at " << static_cast<double>(w) / 44'100 << " s";
  }
}

TEST_F(IntroMusicTest, TheCardsTraceShowsThePlayersWrites) {
  const auto trace = out.Path() / "gf1.trace";
  ASSERT_EQ(Intro({"--gf1-trace", trace.string()}).exitCode, 0);
  // The first note starts at the first row's instant: TriggerNote's first write selects the
  // current volume register (0x09) of the card at 0x220.
  std::uint64_t firstNote = 0;
  std::size_t lines = 0;
  for (const std::string& line : test::ReadLines(trace)) {
    ++lines;
    std::istringstream in(line);
    std::uint64_t sample;
    std::string access, port, value;
    in >> sample >> access >> port >> value;
    if (firstNote == 0 && sample > 0 && access == "out8" && port == "323" && value == "09")
      firstNote = sample;
  }
  EXPECT_GT(lines, 10'000u);
  EXPECT_EQ(firstNote, kFirstRowFrame) << "the output sample the first row's writes land before";
}

TEST_F(IntroMusicTest, AModuleThatDoesNotLoadEndsTheIntroAfterTheStartUpText) {
  // With a card: a module with no format tag, or none at all, ends the program at once with
  // exit code 0, the start-up text on the screen.
  std::filesystem::copy_file(std::filesystem::path(QEX_TESTDATA_DIR) / "mods" / "area1-game2.mod",
                             data.Path() / "intro.dat",
                             std::filesystem::copy_options::overwrite_existing);
  const auto wav = out.Path() / "short.wav";
  const auto refused = Intro({"--wav", wav.string()});
  EXPECT_EQ(refused.exitCode, 0);
  EXPECT_EQ(refused.out.find("NOTE!!!"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("Loading and decrunching......\n"), std::string::npos);
  EXPECT_EQ(std::filesystem::file_size(wav), 44u) << "no time passed";
  // The module missing, a picture there (with none of the seven files the run is refused).
  std::filesystem::remove(data.Path() / "intro.dat");
  data.Write("qex.qim", test::SolidQimFile(11, 1));
  const auto missing = Intro({});
  EXPECT_EQ(missing.exitCode, 0);
  EXPECT_EQ(missing.out, refused.out);
}

}  // namespace
}  // namespace qex
