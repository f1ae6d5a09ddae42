// The real-world test modules: each loads and plays one whole pass with every voice inside its
// sample's card memory, or is refused where the format says so.
#include <gtest/gtest.h>

#include <fstream>

#include "host/music/module_render.h"
#include "platform/time.h"
#include "support/module_builder.h"
#include "support/player_fixture.h"
#include "support/test_machine.h"
#include "support/voice_range_checker.h"

namespace qex {
namespace {

TEST(ModuleFilesTest, EachModulePlaysAPassThroughTheCardInsideItsSamplesOrIsRefused) {
  QEX_SKIP_WITHOUT_TESTDATA();
  struct Case {
    const char* file;
    bool loads;
  };
  const Case cases[] = {
      {"area1-game.mod", true},
      {"area1-game2.mod", false},
      {"area2-game.mod", true},
      {"area3-game.mod", true},
      {"fridge-in-space_from_reg-zbb.mod", true},
      {"high-score.mod", true},
      {"over-theme.mod", true},
      {"tecnoballz.mod", true},
  };
  for (const Case& c : cases) {
    host::ModuleRenderConfig config;
    config.file = std::string(QEX_TESTDATA_DIR "/mods/") + c.file;
    host::ModuleRender render(config);
    std::string reason;
    ASSERT_EQ(render.Load(&reason), c.loads) << c.file << ": " << reason;
    if (!c.loads) {
      // An Extended Module named .mod: named as such.
      EXPECT_EQ(reason, "not a MOD module: an XM module (FastTracker 2)") << c.file;
      continue;
    }
    test::VoiceRangeChecker checker;
    render.Pc().bus.AddObserver(&checker);
    // At every row, where each channel's voice plays on the card: inside the sample whose
    // addresses the voice holds (from the byte before it, where a loop from its first byte
    // starts), or at address 0 for a voice that plays no sample.
    std::vector<std::string> outside;
    std::uint64_t looks = 0;
    auto look = [&](const host::RowRead& row) {
      for (std::uint8_t v = 0; v < Module.channelCount; ++v) {
        const std::uint32_t address = render.Card().Voice(v).position >> 9;
        const std::uint8_t s = Sequencer.channels[v].voiceSample;
        const SampleInfo& info = Module.sampleTable[s];
        const bool inside =
            s == 0 ? address == 0 : address + 1 >= info.dramStart && address <= info.dramEnd;
        ++looks;
        if (!inside && outside.size() < 5)
          outside.push_back("voice " + std::to_string(v) + " at " + std::to_string(address) +
                            ", sample " + std::to_string(s) + " at order " +
                            std::to_string(row.where.orderPosition) + " row " +
                            std::to_string(row.where.row));
      }
    };
    const machine::Ticks played =
        render.Render(std::nullopt, 600 * machine::kTicksPerSecond, nullptr, look);
    render.Pc().bus.RemoveObserver(&checker);
    EXPECT_TRUE(render.Watch().PassEnded()) << c.file;
    EXPECT_LT(played, 600 * machine::kTicksPerSecond) << c.file;
    EXPECT_GT(looks, 1000u) << c.file;
    EXPECT_TRUE(outside.empty()) << c.file << ": " << (outside.empty() ? "" : outside[0]);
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
