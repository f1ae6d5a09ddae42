// Voice programming: the register writes of a note start and of a volume ramp, in their order,
// and the start offset of 9xx.
#include <gtest/gtest.h>

#include "player/player_tables.h"
#include "support/module_builder.h"
#include "support/player_fixture.h"

namespace qex {
namespace {

using test::Gf1Access;
using test::ModSample;
using test::ModuleBuilder;
using test::PlayerFixture;

ModSample Sample(std::size_t bytes, std::uint8_t volume, std::uint16_t loopStartWords = 0,
                 std::uint16_t loopLengthWords = 1) {
  ModSample s;
  s.data = test::WaveBytes(bytes);
  s.volume = volume;
  s.loopStartWords = loopStartWords;
  s.loopLengthWords = loopLengthWords;
  return s;
}

Gf1Access W8(std::uint8_t reg, std::uint16_t value) {
  return {0, reg, value, 8, false};
}
Gf1Access W16(std::uint8_t reg, std::uint16_t value) {
  return {0, reg, value, 16, false};
}

TEST(VoiceProgrammingTest, NoteStartWritesInTheirOrder) {
  // Sample 2 loops: 980 bytes of sample 1 put it at card address 1000.
  ModuleBuilder b;
  b.Sample(1, Sample(980, 64)).Sample(2, Sample(1000, 40, 100, 200)).Cell(0, 0, 0, 2, 428);
  PlayerFixture f;
  f.LoadAndStart(b.Build());
  f.FirstRow();
  const SampleInfo& s = Module.sampleTable[2];
  ASSERT_EQ(s.dramStart, 1000u);
  const std::vector<Gf1Access> expected = {
      W16(0x09, 0),  // volume to 0 and voice stopped before any address
      W8(0x00, 0x03), W16(0x0A, AddressHigh(1000)), W16(0x0B, AddressLow(1000)),
      W16(0x02, AddressHigh(s.dramLoopStart)), W16(0x03, AddressLow(s.dramLoopStart)),
      W16(0x04, AddressHigh(s.dramEnd)), W16(0x05, AddressLow(s.dramEnd)),
      W8(0x00, 0x08),  // the voice mode after the addresses starts the voice
      // The volume: a ramp from silence to sample volume 40.
      W8(0x0D, 0x03), W16(0x07, 0), W16(0x08, VolumeCurve[40]), W8(0x0D, 0x00),
      // Then the note's frequency.
      W16(0x01, 191)};
  EXPECT_EQ(f.card().WritesForVoice(0), expected);

  // The settling pause (seven reads of the data high port) lies between the stop and the
  // addresses.
  const auto& log = f.card().Log();
  std::size_t stop = 0;
  while (!(log[stop].reg == 0x00 && !log[stop].isRead)) ++stop;
  for (std::size_t i = stop + 1; i <= stop + 7; ++i) EXPECT_TRUE(log[i].isRead) << i;
  EXPECT_EQ(log[stop + 8].reg, 0x0A);
  EXPECT_EQ(AddressHigh(1000), 7);
  EXPECT_EQ(AddressLow(1000), 0x68 << 9);
}

TEST(VoiceProgrammingTest, RampsUpAndDownFromThePresentVolume) {
  // Volume 20, raised to 40 (C28), lowered to 20 again (C14).
  ModuleBuilder b;
  b.Sample(1, Sample(500, 20))
      .Cell(0, 0, 0, 1, 428)
      .Cell(0, 1, 0, 0, 0, 0xC, 40)
      .Cell(0, 2, 0, 0, 0, 0xC, 20);
  PlayerFixture f;
  f.LoadAndStart(b.Build());
  f.FirstRow();
  f.card().ClearLog();
  f.Ticks(6);
  // The present volume is read back first (register 0x89), then the ramp.
  const auto& log = f.card().Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], (Gf1Access{0, 0x89, 0xC700, 16, true}));
  const std::vector<Gf1Access> up = {W8(0x0D, 0x03), W16(0x07, 0xC700), W16(0x08, 0xD550),
                                     W8(0x0D, 0x00)};
  EXPECT_EQ(f.card().WritesForVoice(0), up);
  EXPECT_EQ(f.card().WritesForVoice(0)[1].value >> 8, 0xC7);
  EXPECT_EQ(f.card().WritesForVoice(0)[2].value >> 8, 0xD5);

  f.card().ClearLog();
  f.Ticks(6);
  const std::vector<Gf1Access> down = {W8(0x0D, 0x03), W16(0x07, 0xC7E0), W16(0x08, 0xD500),
                                       W8(0x0D, 0x40)};
  EXPECT_EQ(f.card().WritesForVoice(0), down);
}

TEST(VoiceProgrammingTest, SampleOffset) {
  struct Case {
    const char* what;
    std::uint8_t effect, param;
    std::uint32_t start;
  };
  // Sample 2 (8,000 bytes) at card address 1000; its last byte is at 8999.
  const Case cases[] = {
      {"9 10 starts 4,096 bytes in", 0x9, 0x10, 5096},
      {"9 00 starts at the start", 0x9, 0x00, 1000},
      {"an offset on another effect is none", 0xA, 0x10, 1000},
      {"9 1F ends at the last byte", 0x9, 0x1F, 1000 + 0x1F00},
      {"9 20 lies past the end: held at the last byte", 0x9, 0x20, 8999},
      {"9 FF lies far past the end: held at the last byte", 0x9, 0xFF, 8999},
  };
  for (const Case& c : cases) {
    ModuleBuilder b;
    b.Sample(1, Sample(980, 64))
        .Sample(2, Sample(8000, 64))
        .Cell(0, 0, 0, 2, 428, c.effect, c.param);
    PlayerFixture f;
    f.LoadAndStart(b.Build());
    f.FirstRow();
    const auto writes = f.card().WritesForVoice(0);
    ASSERT_GE(writes.size(), 4u);
    EXPECT_EQ(writes[2], W16(0x0A, AddressHigh(c.start))) << c.what;
    EXPECT_EQ(writes[3], W16(0x0B, AddressLow(c.start))) << c.what;
  }
}

TEST(VoiceProgrammingTest, FrequencyOfTheLimits) {
  // Slides end on 856 and 113; a tone portamento towards a target outside the table writes 0.
  ModuleBuilder b;
  b.Sample(1, Sample(500, 64))
      .Cell(0, 0, 0, 1, 808, 0x2, 0xFF)
      .Cell(0, 1, 0, 1, 214, 0x1, 0xFF)
      .Cell(0, 2, 0, 0, 1000, 0x3, 0xFF);
  PlayerFixture f;
  f.LoadAndStart(b.Build());
  // The slides reach their clamps on their row's first tick; the portamento needs four.
  std::vector<std::uint16_t> written;
  for (int ticks : {6, 6, 6 + 3}) {
    f.Ticks(ticks);
    written.push_back(f.card().VoiceRegister(0, 0x01));
  }
  EXPECT_EQ(written, (std::vector<std::uint16_t>{95, 727, 0}));
}

}  // namespace
}  // namespace qex
