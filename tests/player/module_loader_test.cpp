// The module loader: format tags, the pattern store, cell decoding, the samples in card memory
// with their loop rules, the limits of the format, and what a failed load leaves.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/run_error.h"
#include "player/player_tables.h"
#include "support/module_builder.h"
#include "support/player_fixture.h"

namespace qex {
namespace {

using test::ModSample;
using test::ModuleBuilder;
using test::PlayerFixture;
using test::WaveBytes;

// The seed picks the contents, so samples with different seeds can be told apart once they lie
// side by side in card memory. Loop fields are left at their defaults; the tests that need a loop
// set them afterwards.
ModSample Bytes(std::size_t n, std::uint8_t seed = 1) {
  ModSample s;
  s.data = WaveBytes(n, seed);
  return s;
}

TEST(ModuleLoaderTest, CellsDecodeIntoTheStoreAtTheirPlaces) {
  struct Case {
    int pattern, row, channel;
    std::array<std::uint8_t, 4> bytes;
    PatternCell cell;
  };
  // The sample number is split over the cell: its high nibble is that of byte 0 and its low nibble
  // that of byte 2. With 12 34 56 78 that gives sample 0x15, period 0x234 (low nibble of byte 0,
  // then byte 1), effect 6 and parameter 0x78.
  const Case cases[] = {
      {0, 0, 0, {0x12, 0x34, 0x56, 0x78}, {0x15, 0x234, 6, 0x78}},
      {0, 63, 3, {0x01, 0xAC, 0x1F, 0x05}, {0x01, 0x1AC, 0xF, 0x05}},
      {1, 17, 2, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFFF, 0xF, 0xFF}},  // kept as read
      {1, 5, 1, {0x00, 0x00, 0x0C, 0x40}, {0x00, 0x000, 0xC, 0x40}},
  };
  ModuleBuilder b;
  b.Orders({0, 1});
  for (const Case& c : cases) b.RawCell(c.pattern, c.row, c.channel, c.bytes);
  PlayerFixture f;
  ASSERT_EQ(f.Load(b.Build()), 0);
  for (const Case& c : cases) {
    // A stored cell takes 5 bytes against the file's 4, so a four-channel row is 20 bytes and a
    // pattern of 64 rows 1,280. Pattern 1, row 17, channel 2 lies at 1,280 + 340 + 10 = 1,630.
    const std::uint32_t at = c.pattern * 1280u + c.row * 20u + c.channel * 5u;
    const PatternCell got = CellAt(at);
    EXPECT_EQ(got.sample, c.cell.sample) << c.row;
    EXPECT_EQ(got.period, c.cell.period) << c.row;
    EXPECT_EQ(got.effect, c.cell.effect) << c.row;
    EXPECT_EQ(got.param, c.cell.param) << c.row;
    // Period low byte first.
    EXPECT_EQ(Module.patternStore[at + 1], c.cell.period & 0xFF);
    EXPECT_EQ(Module.patternStore[at + 2], c.cell.period >> 8);
  }
}

TEST(ModuleLoaderTest, FormatTagsGiveTheChannelCountAndTheStoreSizes) {
  struct Case {
    const char* tag;
    int channels;
  };
  for (const Case& c : {Case{"M.K.", 4}, Case{"FLT4", 4}, Case{"4TZ ", 4}, Case{"6CHN", 6},
                        Case{"6TZ ", 6}, Case{"8CHN", 8}, Case{"8TZ ", 8}, Case{"OCTA", 8}}) {
    PlayerFixture f;
    ModuleBuilder b;
    // The highest order entry decides the count: 2 gives three patterns, although no entry names
    // pattern 1.
    b.Tag(c.tag).Orders({0, 2});
    ASSERT_EQ(f.Load(b.Build()), 0) << c.tag;
    EXPECT_EQ(Module.channelCount, c.channels) << c.tag;
    EXPECT_EQ(Module.patternBytes, 320 * c.channels) << c.tag;
    // A unit is 16 bytes: with four channels a pattern is 1,280 bytes, or 80 units.
    EXPECT_EQ(Module.patternUnits, 20 * c.channels) << c.tag;
    EXPECT_EQ(Module.rowBytes, 5 * c.channels) << c.tag;
    EXPECT_EQ(Module.patternCount, 3) << c.tag;
    EXPECT_EQ(Module.patternStoreBytes, 3u * 320 * c.channels) << c.tag;
  }
}

TEST(ModuleLoaderTest, UnknownTagsAreRefused) {
  // Four spaces; lower case; ProTracker's 64-pattern tag; a 15-sample module, which has no tag
  // (its bytes at 1080 are pattern data).
  for (const char* tag : {"    ", "m.k.", "M!K!", "CD81", "\0\0\0\0"}) {
    PlayerFixture f;
    ModuleBuilder b;
    // The explicit length keeps the tag of four zero bytes whole; built from the pointer alone,
    // the string would end at its first zero and be empty.
    b.Tag(std::string(tag, 4)).Sample(1, Bytes(100));
    EXPECT_EQ(f.Load(b.Build()), 1) << tag;
    EXPECT_EQ(Module.failure, LoadFailure::kUnknownTag);
    // The first sample of a module goes to card address 10, so a zero there shows that the upload
    // never began.
    EXPECT_EQ(f.card().Memory()[10], 0) << "nothing uploaded";
  }
}

TEST(ModuleLoaderTest, PatternCountCoversEveryOrderEntryAndTheSamplesFollowAllPatterns) {
  // Pattern 9 is only named beyond the song length.
  ModuleBuilder b;
  // The count is 9 + 1 = 10 although the song plays two positions. The sample data therefore
  // starts at 1,084 + 10 x 1,024 = 11,324 in the file.
  b.Orders({0, 1}).OrderEntry(100, 9).Sample(1, Bytes(600, 3));
  PlayerFixture f;
  ASSERT_EQ(f.Load(b.Build()), 0);
  EXPECT_EQ(Module.songLength, 2);
  EXPECT_EQ(Module.patternCount, 10);
  const auto& memory = f.card().Memory();
  const auto expected = WaveBytes(600, 3);
  // Counting only the entries within the song length would take the sample from the third
  // pattern's place, and these bytes would not match.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), memory.begin() + 10));
}

TEST(ModuleLoaderTest, SamplesFollowEachOtherInCardMemoryTenBytesApart) {
  ModuleBuilder b;
  // Each start is the previous start plus the length plus 10: 10 + 1,000 + 10 = 1,020, then 1,020
  // + 500 + 10 = 1,530.
  b.Sample(1, Bytes(1000, 1)).Sample(3, Bytes(500, 2)).Sample(4, Bytes(2, 4));
  PlayerFixture f;
  ASSERT_EQ(f.Load(b.Build()), 0);
  EXPECT_EQ(Module.sampleTable[1].dramStart, 10u);
  EXPECT_EQ(Module.sampleTable[3].dramStart, 1020u);  // the empty sample 2 changes nothing
  EXPECT_EQ(Module.sampleTable[4].dramStart, 1530u);
  const SampleInfo empty{};
  // Comparing the whole record shows that an empty sample gets no card address either, not just a
  // length of zero.
  EXPECT_EQ(std::memcmp(&Module.sampleTable[2], &empty, sizeof empty), 0);
  const auto& memory = f.card().Memory();
  for (auto [number, start, seed, length] :
       {std::tuple{1, 10, 1, 1000}, std::tuple{3, 1020, 2, 500}, std::tuple{4, 1530, 4, 2}}) {
    const auto data = WaveBytes(length, static_cast<std::uint8_t>(seed));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), memory.begin() + start)) << number;
    EXPECT_EQ(memory[start + length], 0) << "the gaps are not written";
  }
}

TEST(ModuleLoaderTest, LoopRules) {
  // Card addresses here are inclusive and one below the plain sum. A loop from word 100 for 2
  // words starts at 10 + 200 - 1 = 209 and ends at 10 + 204 - 1 = 213. A sample that does not loop
  // has voice mode 0 and loop start 0, and ends at its last byte, 10 + 1,000 - 1 = 1,009.
  struct Case {
    const char* what;
    std::uint16_t loopStartWords, loopLengthWords;
    std::uint8_t voiceMode;
    std::uint32_t dramLoopStart, dramEnd;
  };
  // A sample of 1,000 bytes at card address 10.
  const Case cases[] = {
      {"whole sample loops", 0, 500, 0x08, 9, 1009},
      {"loop of one word does not loop", 0, 1, 0x00, 0, 1009},
      {"loop of no words does not loop", 10, 0, 0x00, 0, 1009},
      {"loop of two words loops", 100, 2, 0x08, 209, 213},
      {"loop inside the sample ends at its end", 50, 100, 0x08, 109, 309},
      {"loop past the sample's end ends at its last byte", 400, 200, 0x08, 809, 1009},
      {"loop ending exactly at the end", 250, 250, 0x08, 509, 1009},
      {"loop starting at the end does not loop", 500, 10, 0x00, 0, 1009},
      {"loop starting past the end does not loop", 4000, 10, 0x00, 0, 1009},
  };
  for (const Case& c : cases) {
    ModuleBuilder b;
    ModSample s = Bytes(1000);
    s.loopStartWords = c.loopStartWords;
    s.loopLengthWords = c.loopLengthWords;
    b.Sample(1, s);
    PlayerFixture f;
    ASSERT_EQ(f.Load(b.Build()), 0) << c.what;
    const SampleInfo& info = Module.sampleTable[1];
    // The byte fields keep what the header says even where the loop is shortened or dropped: a
    // start of 4,000 words is stored as 8,000 bytes in a sample of 1,000. Only the voice mode and
    // the card addresses show the loop that is really played.
    EXPECT_EQ(info.loopStartBytes, 2u * c.loopStartWords) << c.what;
    EXPECT_EQ(info.loopLengthBytes, 2u * c.loopLengthWords) << c.what;
    EXPECT_EQ(info.voiceMode, c.voiceMode) << c.what;
    EXPECT_EQ(info.dramLoopStart, c.dramLoopStart) << c.what;
    EXPECT_EQ(info.dramEnd, c.dramEnd) << c.what;
  }
}

TEST(ModuleLoaderTest, SampleHeaderFieldsAndFinetuneIgnored) {
  ModuleBuilder b;
  ModSample s = Bytes(300);
  // The format's loudest volume is 64, so 77 shows that the loader does not clamp.
  s.volume = 77;  // stored as read
  b.Sample(31, s);
  auto file = b.Build();
  // The headers follow the 20-byte title, 30 bytes each, and sample 31 is the thirty-first: 20 +
  // 900 + 24 = byte 944.
  file[20 + 30 * 30 + 24] = 0x05;  // finetune of sample 31
  PlayerFixture f;
  ASSERT_EQ(f.Load(file), 0);
  EXPECT_EQ(Module.sampleTable[31].lengthBytes, 300u);
  EXPECT_EQ(Module.sampleTable[31].volume, 77);
  EXPECT_EQ(Module.sampleTable[31].dramStart, 10u);
}

TEST(ModuleLoaderTest, LongSamplesLoadWholeThroughTheBuffer) {
  // 40,000 words (80,000 bytes, more than the 64,000-byte load buffer) and 65,535 words, the
  // most the header can say, with a loop beyond 32,768 words.
  ModuleBuilder b;
  ModSample big = Bytes(80'000, 5);
  ModSample biggest = Bytes(131'070, 6);
  // In bytes the loop starts at 80,000 and ends at 130,000, both too large for 16 bits, so the
  // doubling from words must be done in a wider type. The end is still below 131,070, so the loop
  // is not shortened.
  biggest.loopStartWords = 40'000;
  biggest.loopLengthWords = 25'000;
  b.Sample(1, big).Sample(2, biggest).Sample(3, Bytes(100, 7));
  PlayerFixture f;
  ASSERT_EQ(f.Load(b.Build()), 0);
  EXPECT_EQ(Module.sampleTable[1].lengthBytes, 80'000u);
  EXPECT_EQ(Module.sampleTable[2].lengthBytes, 131'070u);
  EXPECT_EQ(Module.sampleTable[2].dramStart, 80'020u);
  EXPECT_EQ(Module.sampleTable[2].dramLoopStart, 80'020u + 80'000 - 1);
  EXPECT_EQ(Module.sampleTable[2].dramEnd, 80'020u + 130'000 - 1);
  EXPECT_EQ(Module.sampleTable[3].dramStart, 80'020u + 131'070 + 10);
  const auto& memory = f.card().Memory();
  // Comparing every byte catches a piece lost, repeated or misplaced where one buffer load ends
  // and the next begins, which the table's addresses alone would not show.
  for (auto [start, length, seed] : {std::tuple{10, 80'000, 5}, std::tuple{80'020, 131'070, 6}}) {
    const auto data = WaveBytes(length, static_cast<std::uint8_t>(seed));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), memory.begin() + start)) << start;
  }
}

TEST(ModuleLoaderTest, SamplesBeyondTheCardsAddressSpaceFailTheLoad) {
  // Eight samples of 131,070 bytes end past 1 MiB; the eighth would wrap onto the first.
  ModuleBuilder b;
  // Starts are 131,080 apart, so the eighth is at 10 + 7 x 131,080 = 917,570 and would end 64
  // bytes beyond 1,048,576. The first seven fit.
  for (int s = 1; s <= 8; ++s) b.Sample(s, Bytes(131'070, static_cast<std::uint8_t>(s)));
  PlayerFixture f;
  EXPECT_EQ(f.Load(b.Build()), 1);
  EXPECT_EQ(Module.failure, LoadFailure::kCardMemoryFull);
  const auto first = WaveBytes(131'070, 1);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), f.card().Memory().begin() + 10));
}

TEST(ModuleLoaderTest, AnOrderEntryOf255AsksFor256Patterns) {
  ModuleBuilder b;
  // The marked cell is the last of the last pattern, so it is found only if the whole store was
  // allocated and filled. A count held in one byte would turn 255 + 1 into 0.
  b.Orders({255, 0}).Cell(255, 63, 3, 1, 428).Sample(1, Bytes(50));
  PlayerFixture f;
  ASSERT_EQ(f.Load(b.Build()), 0);
  EXPECT_EQ(Module.patternCount, 256);
  EXPECT_EQ(CellAt(PatternStart(255) + 63 * 20 + 15).period, 428);
  EXPECT_EQ(Module.sampleTable[1].dramStart, 10u);
}

TEST(ModuleLoaderTest, SongLengthAbove128CountsAs128) {
  ModuleBuilder b;
  b.SongLength(200);
  PlayerFixture f;
  ASSERT_EQ(f.Load(b.Build()), 0);
  EXPECT_EQ(Module.songLength, 128);
}

TEST(ModuleLoaderTest, ASuccessfulLoadSetsUpTheCardAndKeepsOnlyTheStoreAndTheReadBuffer) {
  ModuleBuilder b;
  b.Orders({0, 1}).Sample(1, Bytes(100));
  PlayerFixture f;
  ASSERT_EQ(f.Load(b.Build()), 0);
  EXPECT_EQ(Module.globalVolume, 128);
  EXPECT_EQ(GusDriver.activeVoices, 14);
  EXPECT_EQ(f.machine().pc().files.OpenCount(), 0u);
  EXPECT_EQ(Module.loadBuffer, nullptr);
  // The two blocks are the read buffer and the store, two patterns of 1,280 bytes.
  EXPECT_EQ(f.machine().pc().heap.BlocksInUse(), 2u);
  EXPECT_EQ(f.machine().pc().heap.BytesInUse(), 64'000u + 2 * 1280);

  // After the uploads: the voice count (a global register; voice 31 was selected last by the
  // card's bring-up), then the pans of voices 0 to 7.
  std::vector<test::Gf1Access> tail;
  // The filter keeps the order of the writes, and the whole list is compared, so an extra write to
  // either register fails the test as much as a missing one.
  for (const test::Gf1Access& a : f.card().Writes())
    if (a.reg == gf1reg::kActiveVoices || a.reg == gf1reg::kPan) tail.push_back(a);
  // 0xCD is 0xC0 with the voice count less one, 14 - 1 = 13, in the low bits. The pans repeat
  // left, right, right, left: 2 is near the left end of the card's 0 to 15 and 13 near the right.
  const std::vector<test::Gf1Access> expected = {
      {31, 0x0E, 0xCD, 8}, {0, 0x0C, 2, 8},  {1, 0x0C, 13, 8}, {2, 0x0C, 13, 8}, {3, 0x0C, 2, 8},
      {4, 0x0C, 2, 8},     {5, 0x0C, 13, 8}, {6, 0x0C, 13, 8}, {7, 0x0C, 2, 8}};
  EXPECT_EQ(tail, expected);
  EXPECT_EQ(PlayerTables.frequencyTable[428], 191);
  // A tick at tempo 125 lasts 2.5 / 125 = 0.02 s, which is 23,863.6 clocks of the 1,193,180 Hz
  // timer, rounded to the nearest.
  EXPECT_EQ(PlayerTables.tempoDivisorTable[125], 23'864);
}

TEST(ModuleLoaderTest, FailedLoads) {
  ModuleBuilder good;
  good.Orders({0, 1}).Sample(1, Bytes(1000)).Sample(2, Bytes(500));
  const auto file = good.Build();
  // The header with its tag takes 1,084 bytes and each four-channel pattern 1,024, so the samples
  // start at 3,132.
  const std::size_t samplesAt = 1084 + 2 * 1024;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    LoadFailure failure;
    bool firstSampleUploaded;
  };
  // Pattern data cut short has no failure code of its own: at 1,500 bytes the file ends in its
  // first pattern and reports the same failure as a missing sample.
  const Case cases[] = {
      {"the second sample is cut short", std::vector<std::uint8_t>(file.begin(), file.end() - 1),
       LoadFailure::kSampleDataMissing, true},
      {"the file ends inside the pattern data",
       std::vector<std::uint8_t>(file.begin(), file.begin() + 1500),
       LoadFailure::kSampleDataMissing, false},
      {"the file ends before the tag", std::vector<std::uint8_t>(file.begin(), file.begin() + 1000),
       LoadFailure::kUnknownTag, false},
      {"an empty file", {}, LoadFailure::kUnknownTag, false},
      {"the first sample's data is all missing",
       std::vector<std::uint8_t>(file.begin(), file.begin() + samplesAt),
       LoadFailure::kSampleDataMissing, false},
  };
  for (const Case& c : cases) {
    PlayerFixture f;
    EXPECT_EQ(f.Load(c.bytes), 1) << c.what;
    EXPECT_EQ(Module.failure, c.failure) << c.what;
    // A sample that was uploaded before the failure stays in card memory; the loader does not
    // clear it. The check needs the wave's first byte to be other than zero.
    EXPECT_EQ(f.card().Memory()[10] != 0, c.firstSampleUploaded) << c.what;
  }
  // The table can only describe files that exist, so the missing one is asked for by name, on a
  // fresh fixture whose heap holds nothing from the other cases.
  PlayerFixture f;
  EXPECT_EQ(LoadModule("missing.dat"), 1);
  EXPECT_EQ(Module.failure, LoadFailure::kCannotOpen);
  EXPECT_EQ(f.machine().pc().heap.BlocksInUse(), 1u) << "the load buffer stays held";
}

TEST(ModuleLoaderTest, WithoutACardNothingIsDone) {
  test::TestMachine m;
  // The player's state is global and outlives a test, so without the reset the channel count
  // checked below could come from an earlier load.
  ResetPlayerState();
  InitCard();
  ASSERT_EQ(GusDriver.gusBase, 0);
  m.data().Write("intro.dat", ModuleBuilder().Build());
  // The result is 0 although nothing was loaded, so a caller cannot take 0 as proof that a module
  // is there. The file exists, which leaves the absent card as the only reason.
  EXPECT_EQ(LoadModule("intro.dat"), 0);
  EXPECT_EQ(m.pc().heap.BlocksInUse(), 0u);
  EXPECT_EQ(m.pc().files.OpenCount(), 0u);
  EXPECT_EQ(Module.channelCount, 0);
}

TEST(ModuleLoaderTest, HeapExhaustionIsRunTimeError203) {
  machine::PcConfig config;
  config.heapBytes = 100 * 1024;  // the two buffers fit, the store of 40 patterns does not
  PlayerFixture f(config);
  ModuleBuilder b;
  // Order entry 39 asks for 40 patterns, 40 x 1,280 = 51,200 bytes, half of the 102,400-byte heap.
  b.Orders({39});
  try {
    f.Load(b.Build());
    // FAIL returns from the test instead of throwing, so the handler below sees only the loader's
    // own error.
    FAIL() << "no run-time error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.Code(), 203);
  }
}

TEST(ModuleLoaderTest, SwapBytesExchangesTheBytes) {
  EXPECT_EQ(SwapBytes(0x1234), 0x3412);
  // A high byte of 0xFF shows that no sign bits are carried along when it moves down.
  EXPECT_EQ(SwapBytes(0xFF00), 0x00FF);
}

}  // namespace
}  // namespace qex
