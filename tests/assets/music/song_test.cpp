// The default module: it loads into the player, plays over a minute before it repeats, uses the
// effects it was written for, and its samples suit the card.
#include "assets/music/song.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "assets/music/synth.h"
#include "machine/gf1.h"
#include "support/player_fixture.h"

namespace qex::assets {
namespace {

const std::vector<std::uint8_t>& Module() {
  static const std::vector<std::uint8_t> module = ComposeModule();
  return module;
}

int Word(std::size_t at) {
  return Module()[at] << 8 | Module()[at + 1];
}

TEST(DefaultModule, LoadsIntoThePlayerAndPlaysOverAMinuteBeforeItRepeats) {
  test::PlayerFixture player;
  ASSERT_EQ(player.Load(Module()), 0);
  EXPECT_EQ(Module(), ComposeModule());  // the same bytes every time
  EXPECT_EQ(std::string(Module().begin() + 1080, Module().begin() + 1084), "M.K.");
  StartPlayback();
  // Tick the real engine until the song comes back to its start; the tempo stays 125 (50 ticks
  // a second), so the ticks are the time.
  player.Ticks(5);
  ASSERT_EQ(player.Rows(1).front(), (RowPosition{0, 0, 0}));
  std::uint64_t ticks = 0;
  std::set<std::uint8_t> speeds;
  for (;;) {
    const std::uint32_t before = Sequencer.rowsRead;
    PlayerTick();
    ++ticks;
    ASSERT_EQ(Sequencer.tempo, 125);
    speeds.insert(Sequencer.speed);
    if (Sequencer.rowsRead != before && Sequencer.lastRowRead == RowPosition{0, 0, 0}) break;
    ASSERT_LT(ticks, 50u * 600) << "the song never comes back to its start";
  }
  const double seconds = static_cast<double>(ticks) / 50.0;
  EXPECT_GE(seconds, 60.0);
  EXPECT_LE(seconds, 120.0);
  EXPECT_GT(speeds.size(), 2u);  // speed changes: the half-speed break and the closing slow-down
}

// Peak and sum of squares of everything the card puts out.
class LevelMeter : public machine::AudioSink {
 public:
  void WriteFrames(const std::int16_t* interleaved, std::size_t frames) override {
    for (std::size_t i = 0; i < frames * 2; ++i) {
      const int v = interleaved[i];
      peak = std::max(peak, std::abs(v));
      clipped += v == 32'767 || v == -32'768;
      squares += static_cast<double>(v) * v;
    }
    samples += frames * 2;
  }
  double RmsDbfs() const {
    return 20 * std::log10(std::sqrt(squares / static_cast<double>(samples)) / 32'767);
  }
  int peak = 0;
  std::uint64_t clipped = 0;
  double squares = 0;
  std::uint64_t samples = 0;
};

TEST(DefaultModule, PlaysOnTheCardModelWithoutClipping) {
  test::TestMachine m;
  machine::Gf1 card(m.pc(), machine::Gf1Config{});
  card.MapOn(m.pc().bus);
  LevelMeter meter;
  m.pc().SetSoundSource(&card);
  m.pc().SetAudioSink(&meter);
  ResetPlayerState();
  InitCard();
  ASSERT_NE(GusDriver.gusBase, 0);
  m.data().Write("intro.dat", Module());
  ASSERT_EQ(LoadModule("intro.dat"), 0);
  StartPlayback();
  m.pc().WaitUntil(78 * machine::kTicksPerSecond);  // the whole song, played from the timer
  StopPlayback();
  ReleasePlayer();
  ResetPlayerState();
  ASSERT_GE(meter.samples, 2u * 78 * 44'100);
  EXPECT_EQ(meter.clipped, 0u);
  // Four voices at most, each at most 0xDF80 (-12.3 dB): the mix keeps well clear of full scale
  // and is not lost in the noise either.
  EXPECT_LT(meter.peak, 16'384);
  EXPECT_GT(meter.peak, 8'000);
  EXPECT_GT(meter.RmsDbfs(), -30.0);
}

TEST(DefaultModule, UsesTheEffectsOfATrackerTune) {
  const int patterns = 1 + *std::max_element(Module().begin() + 952, Module().begin() + 1080);
  std::set<int> effects;
  for (int i = 0; i < patterns * 256; ++i) {
    const std::size_t at = 1084 + static_cast<std::size_t>(i) * 4;
    const int effect = Module()[at + 2] & 0x0F;
    const int param = Module()[at + 3];
    // Every note is one of the 36 the player's note table knows.
    const int period = (Module()[at] & 0x0F) << 8 | Module()[at + 1];
    if (period != 0) {
      EXPECT_EQ(CellPeriod(NoteOf(static_cast<std::uint16_t>(period))), period)
          << "cell " << i << ": period " << period;
    }
    if (effect == 0 && param == 0) continue;
    // Only commands the player acts on: not 8xx, nor E0y, E3y to E7y and EFy.
    const int sub = param >> 4;
    EXPECT_FALSE(effect == 0x8 ||
                 (effect == 0xE && (sub == 0x0 || (sub >= 0x3 && sub <= 0x7) || sub == 0xF)))
        << "cell " << i << ": effect " << std::hex << effect << " " << param;
    if (effect == 0xF)
      effects.insert(param < 32 ? 0xF0 : 0xF1);  // speed or tempo
    else
      effects.insert(effect);
  }
  // Arpeggio, portamento up and down, tone portamento, vibrato, volume slide, set volume,
  // pattern break, set speed.
  for (int wanted : {0x0, 0x1, 0x2, 0x3, 0x4, 0xA, 0xC, 0xD, 0xF0})
    EXPECT_TRUE(effects.count(wanted)) << std::hex << wanted;
}

TEST(DefaultModule, SamplesEndSilentAndLoopSeamlesslyOnTheCard) {
  std::size_t data =
      1084 + 1024u * (1 + *std::max_element(Module().begin() + 952, Module().begin() + 1080));
  int used = 0;
  for (int s = 0; s < 31; ++s) {
    const std::size_t header = 20 + 30 * static_cast<std::size_t>(s);
    const std::size_t length = 2u * Word(header + 22);
    const std::size_t loopStart = 2u * Word(header + 26);
    const std::size_t loopLength = 2u * Word(header + 28);
    if (length == 0) continue;
    ++used;
    ASSERT_LE(length, 64'000u) << s;  // the loader's buffer
    ASSERT_LE(data + length, Module().size());
    const auto byte = [&](std::size_t i) { return static_cast<std::int8_t>(Module()[data + i]); };
    if (loopLength > 2) {
      ASSERT_LE(loopStart + loopLength, length) << s;
      ASSERT_GE(loopStart, 2u) << s;
      // The card loops from one byte before the loop start to the loop end inclusive, so the
      // sound must repeat with the loop length from there on.
      for (std::size_t i = loopStart - 1; i + loopLength < length; ++i)
        ASSERT_EQ(byte(i), byte(i + loopLength)) << "sample " << s + 1 << " byte " << i;
    } else {
      // A stopped voice keeps adding its last byte to the mix: one-shots end in silence.
      for (std::size_t i = length - 4; i < length; ++i) ASSERT_EQ(byte(i), 0) << s;
    }
    EXPECT_LE(Module()[header + 25], 64) << s;
    data += length;
  }
  EXPECT_EQ(used, 11);  // kick, snare, two hats, crash, tom, bass, lead, two pads, pluck
  EXPECT_EQ(data, Module().size());
}

}  // namespace
}  // namespace qex::assets
