// The real-world test modules: each loads and plays one whole pass with every voice inside its
// sample's card memory, or is refused where the format says so.
#include <gtest/gtest.h>

#include <fstream>

#include "host/common/pass_watch.h"
#include "platform/time.h"
#include "support/module_builder.h"
#include "support/player_fixture.h"
#include "support/voice_range_checker.h"

namespace qex {
namespace {

std::vector<std::uint8_t> ReadModule(const std::string& name) {
  std::ifstream in(std::string(QEX_TESTDATA_DIR) + "/mods/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ModuleFilesTest, EachModulePlaysAPassInsideItsSamplesOrIsRefused) {
  struct Case {
    const char* file;
    int result;
  };
  const Case cases[] = {
      {"area1-game.mod", 0},
      {"area1-game2.mod", 1},
      {"area2-game.mod", 0},
      {"area3-game.mod", 0},
      {"fridge-in-space_from_reg-zbb.mod", 0},
      {"high-score.mod", 0},
      {"over-theme.mod", 0},
      {"tecnoballz.mod", 0},
  };
  for (const Case& c : cases) {
    const auto file = ReadModule(c.file);
    ASSERT_FALSE(file.empty()) << c.file;
    test::PlayerFixture f;
    test::VoiceRangeChecker checker;
    f.machine().pc().bus.AddObserver(&checker);
    ASSERT_EQ(f.Load(file), c.result) << c.file;
    if (c.result != 0) {
      // An Extended Module named .mod: its bytes at 1080 are no format tag.
      EXPECT_EQ(Module.failure, LoadFailure::kUnknownTag) << c.file;
      f.machine().pc().bus.RemoveObserver(&checker);
      continue;
    }
    StartPlayback();
    host::PassWatch watch;
    watch.Install();
    while (!watch.PassEnded() && f.machine().clock().Now() < 600 * machine::kTicksPerSecond)
      DelayMs(1000);
    watch.Remove();
    StopPlayback();
    ReleasePlayer();
    f.machine().pc().bus.RemoveObserver(&checker);
    EXPECT_TRUE(watch.PassEnded()) << c.file;
    EXPECT_GT(checker.StartsChecked(), 100u) << c.file;
    EXPECT_TRUE(checker.Violations().empty())
        << c.file << ": " << (checker.Violations().empty() ? "" : checker.Violations()[0]);
  }
}

TEST(ModuleFilesTest, TheCheckerSeesAVoiceStartedOutsideItsSample) {
  test::PlayerFixture f;
  test::ModuleBuilder b;
  b.Sample(1, test::WaveSample(1000)).Sample(2, test::WaveSample(500));
  ASSERT_EQ(f.Load(b.Build()), 0);
  test::VoiceRangeChecker checker;
  f.machine().pc().bus.AddObserver(&checker);
  // Sample 2's start with sample 1's end, as a voice that kept another sample's addresses would.
  SelectVoice(3);
  WriteRegister16(gf1reg::kCurrentHigh, AddressHigh(Module.sampleTable[2].dramStart));
  WriteRegister16(gf1reg::kCurrentLow, AddressLow(Module.sampleTable[2].dramStart));
  WriteRegister16(gf1reg::kEndHigh, AddressHigh(Module.sampleTable[1].dramEnd));
  WriteRegister16(gf1reg::kEndLow, AddressLow(Module.sampleTable[1].dramEnd));
  WriteRegister8(gf1reg::kVoiceControl, 0);
  f.machine().pc().bus.RemoveObserver(&checker);
  EXPECT_EQ(checker.StartsChecked(), 1u);
  ASSERT_EQ(checker.Violations().size(), 1u);
  EXPECT_EQ(checker.Violations()[0], "voice 3 started at 1020, loop 0, end 1009");
}

}  // namespace
}  // namespace qex
