// gusplay's front door: every layout of the MOD family loads into the player with its channel
// count and its cells where the file has them (libopenmpt, the reference, reading the same
// bytes alike), files of other kinds are named in their refusal, and a file cut short loads what
// it holds and says so.
#include "player/module_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <libopenmpt/libopenmpt.hpp>

#include "player/module_image_loader.h"
#include "support/module_builder.h"
#include "support/player_fixture.h"

namespace qex {
namespace {

using test::ModuleBuilder;

// A cell of its own at rows 0, 17 and 63 of patterns 0 and 1 in every channel.
std::uint16_t PeriodAt(int p, int r, int c) {
  return static_cast<std::uint16_t>(113 + 300 * p + 4 * r + c);
}
ModuleBuilder Marked(ModuleBuilder b, int channels) {
  b.Orders({1, 0}).Sample(1, test::WaveSample(64));
  for (int p : {0, 1})
    for (int r : {0, 17, 63})
      for (int c = 0; c < channels; ++c)
        b.Cell(p, r, c, static_cast<std::uint8_t>(1 + c % 15), PeriodAt(p, r, c), 0xC,
               static_cast<std::uint8_t>(c));
  return b;
}

int OpenmptChannels(const std::vector<std::uint8_t>& file) {
  try {
    return openmpt::module(file).get_num_channels();
  } catch (const openmpt::exception&) {
    return 0;
  }
}

TEST(ModuleFormatsTest, EachTagAndTheFifteenSampleFormLoadWithTheirChannelsAndLayout) {
  struct Case {
    const char* tag;  // "" for 15 samples
    int channelsInFile;
    int channels;  // as read
    bool openmptReadsIt = true;
    std::uint8_t restartByte = 127;
  };
  const Case cases[] = {
      {"M.K.", 4, 4},
      {"M!K!", 4, 4},
      {"M&K!", 4, 4},
      {"N.T.", 4, 4},
      {"FEST", 4, 4},
      {"FLT4", 4, 4},
      {"FLT8", 8, 8},
      {"EXO8", 8, 8},
      {"CD61", 6, 6},
      {"CD81", 8, 8},
      {"OKTA", 8, 8},
      {"OCTA", 8, 8},
      {"FA04", 4, 4},
      {"FA06", 6, 6},
      {"FA08", 8, 8},
      {"TDZ1", 1, 1},
      {"TDZ2", 2, 2},
      {"TDZ3", 3, 3},
      {"1CHN", 1, 1},
      {"5CHN", 5, 5},
      {"6CHN", 6, 6},
      {"8CHN", 8, 8},
      {"9CHN", 9, 9},
      {"10CH", 10, 10},
      {"16CH", 16, 16},
      {"24CN", 24, 24},
      {"32CH", 32, 32},
      {"", 4, 4},
      // The intro's own three tags, which the two outside players do not read.
      {"4TZ ", 4, 4, false},
      {"6TZ ", 6, 6, false},
      {"8TZ ", 8, 8, false},
      // Mod's Grave: M.K. with 8 channels' patterns, told by restart byte 0 and the size.
      {"M.K.", 8, 8, true, 0},
      // Without restart byte 0 the same bytes are 4 channels' patterns, as the others read them.
      {"M.K.", 8, 4, true, 127},
  };
  for (const Case& c : cases) {
    const std::string what = std::string("'") + c.tag + "' of " + std::to_string(c.channelsInFile);
    ModuleBuilder b;
    if (*c.tag == 0)
      b.FifteenSamples();
    else
      b.Layout(c.tag, c.channelsInFile);
    b = Marked(b.RestartByte(c.restartByte), c.channelsInFile);
    const std::vector<std::uint8_t> file = b.Build();
    // FA04 to FA08: four bytes follow the tag before the patterns.
    std::vector<std::uint8_t> bytes = file;
    if (std::string(c.tag).rfind("FA0", 0) == 0)
      bytes.insert(bytes.begin() + 1084, {0, 0x40, 0, 0});

    test::PlayerFixture f;
    const ModuleImageLoad load = LoadModuleImage(bytes);
    ASSERT_TRUE(load.loaded) << what << ": " << load.reason;
    EXPECT_EQ(load.notice, "") << what;
    EXPECT_EQ(Module.channelCount, c.channels) << what;
    EXPECT_EQ(Module.sampleCount, *c.tag == 0 ? 15 : 31) << what;
    EXPECT_EQ(Module.patternCount, 2) << what;
    EXPECT_EQ(Module.songLength, 2) << what;
    EXPECT_EQ(Module.orderTable[0], 1) << what;
    if (c.openmptReadsIt) {
      EXPECT_EQ(OpenmptChannels(bytes), c.channels) << what;
    }
    if (c.channels != c.channelsInFile) continue;
    for (int p : {0, 1})
      for (int r : {0, 17, 63})
        for (int ch = 0; ch < c.channels; ++ch) {
          const PatternCell cell = CellAt(PatternStart(static_cast<std::uint8_t>(p)) +
                                          r * Module.rowBytes + ch * kCellBytes);
          EXPECT_EQ(cell.period, PeriodAt(p, r, ch)) << what << " " << p << "/" << r << "/" << ch;
          EXPECT_EQ(cell.sample, 1 + ch % 15) << what;
          EXPECT_EQ(cell.param, ch) << what;
        }
    EXPECT_EQ(Module.sampleTable[1].lengthBytes, 64u) << what;
    // The sample's bytes are where the layout puts them: on the card as in the file.
    EXPECT_EQ(f.card().Memory()[Module.sampleTable[1].dramStart + 5], test::WaveBytes(64)[5])
        << what;
  }
}

TEST(ModuleFormatsTest, FinetuneAndRestartByteAreRead) {
  // The finetune byte of samples 1 to 4 and the finetune read from it; His Master's Noise's
  // counts half steps downwards (as libopenmpt plays it: measured from its renders).
  const struct {
    const char* tag;
    std::uint8_t bytes[4];
    std::int8_t finetunes[4];
  } cases[] = {
      {"M.K.", {0x07, 0xF8, 0x01, 0x0F}, {7, -8, 1, -1}},
      {"N.T.", {0x07, 0x08, 0x00, 0x1F}, {7, -8, 0, -1}},
      {"FEST", {0x01, 0x07, 0x10, 0x20}, {-1, -4, -8, 0}},
      {"M&K!", {0x02, 0x0F, 0x00, 0x30}, {-1, -8, 0, -8}},
  };
  for (const auto& c : cases) {
    ModuleBuilder b;
    b.Tag(c.tag).RestartByte(3);
    for (int s = 1; s <= 4; ++s) b.Sample(s, test::WaveSample(32));
    std::vector<std::uint8_t> file = b.Build();
    for (int s = 0; s < 4; ++s) file[20 + 30 * s + 24] = c.bytes[s];
    test::PlayerFixture f;
    ASSERT_TRUE(LoadModuleImage(file).loaded);
    for (int s = 0; s < 4; ++s)
      EXPECT_EQ(Module.sampleTable[s + 1].finetune, c.finetunes[s]) << c.tag << " " << s;
    EXPECT_EQ(Module.restartByte, 3);
  }
}

TEST(ModuleFormatsTest, AnOrderEntryPastTheSongNamesAPatternOnlyWhenTheFileHoldsIt) {
  // Entry 5, past the song's one position, names pattern 3. A file holding patterns 0 to 3 has
  // its samples after them (as ProTracker counts); one holding pattern 0 alone after that one,
  // as libopenmpt reads it. Either way pattern 3 exists in the player, empty or not.
  for (const int inFile : {4, 1}) {
    ModuleBuilder b;
    b.Orders({0}).OrderEntry(5, 3).PatternsInFile(inFile).Sample(1, test::WaveSample(100, 64, 9));
    test::PlayerFixture f;
    ASSERT_TRUE(LoadModuleImage(b.Build()).loaded) << inFile;
    EXPECT_EQ(Module.patternCount, 4) << inFile;
    const std::vector<std::uint8_t> wave = test::WaveBytes(100, 9);
    const std::uint32_t start = Module.sampleTable[1].dramStart;
    EXPECT_TRUE(std::equal(wave.begin(), wave.end(), f.card().Memory().begin() + start)) << inFile;
  }
}

std::vector<std::uint8_t> WithMagic(std::size_t size, std::size_t at, std::string_view magic) {
  std::vector<std::uint8_t> file(size, 0);
  std::copy(magic.begin(), magic.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
  return file;
}

TEST(ModuleFormatsTest, FilesOfOtherKindsAreNamedInTheirRefusal) {
  std::vector<std::uint8_t> soundtrackerTooLoud = ModuleBuilder().FifteenSamples().Build();
  soundtrackerTooLoud[20 + 25] = 65;  // a volume above 64: no Soundtracker header
  const struct {
    std::vector<std::uint8_t> file;
    const char* reason;
  } cases[] = {
      {WithMagic(2000, 0, "Extended Module: "), "not a MOD module: an XM module (FastTracker 2)"},
      {WithMagic(300, 0, "Extended Module: "), "not a MOD module: an XM module (FastTracker 2)"},
      {WithMagic(2000, 44, "SCRM"), "not a MOD module: an S3M module (Scream Tracker 3)"},
      {WithMagic(2000, 0, "IMPM"), "not a MOD module: an IT module (Impulse Tracker)"},
      {WithMagic(2000, 0, "MTM"), "not a MOD module: an MTM module (MultiTracker)"},
      {WithMagic(2000, 0, "MMD1"), "not a MOD module: a MED module (OctaMED)"},
      {WithMagic(2000, 0, "if"), "not a MOD module: a 669 module (Composer 669)"},
      {WithMagic(2000, 0, "PP20"), "not a MOD module: a PowerPacker-packed file: unpack it first"},
      {ModuleBuilder().Layout("33CH", 33).Build(),
       "a MOD module of 33 channels: the sound card has 32 voices"},
      {std::vector<std::uint8_t>(2000, 0x55),
       "not a MOD module: the bytes at offset 1080 (\"UUUU\") are no MOD format tag"},
      {soundtrackerTooLoud, "not a MOD module: the bytes at offset 1080"},
      {std::vector<std::uint8_t>(100, 0),
       "too short to be a module: 100 bytes, and the smallest module header (15 samples) takes "
       "600"},
  };
  for (const auto& c : cases) {
    test::PlayerFixture f;
    const ModuleImageLoad load = LoadModuleImage(c.file);
    EXPECT_FALSE(load.loaded) << c.reason;
    EXPECT_EQ(load.reason.rfind(c.reason, 0), 0u) << load.reason;
    EXPECT_EQ(load.reason.find('\n'), std::string::npos);
    EXPECT_EQ(Module.patternStore, nullptr) << "nothing is loaded: " << c.reason;
  }
}

TEST(ModuleFormatsTest, ACutShortFilePlaysWhatItHoldsAndSaysSo) {
  ModuleBuilder b;
  b.Sample(1, test::WaveSample(100))
      .Sample(2, test::WaveSample(200))
      .Sample(3, test::WaveSample(100));
  const std::vector<std::uint8_t> whole = b.Build();
  struct Case {
    std::size_t cut;
    std::uint32_t lengths[3];
    const char* notice;
  };
  const Case cases[] = {
      {1,
       {100, 200, 99},
       "the file ends 1 byte short of its module: sample 3 cut short; playing "
       "what is there"},
      {250,
       {100, 50, 0},
       "the file ends 250 bytes short of its module: samples 2 to 3 cut short "
       "or missing; playing what is there"},
      {400 + 1000,
       {0, 0, 0},
       "the file ends 1400 bytes short of its module: patterns cut short, "
       "samples 1 to 3 cut short or missing; playing what is there"},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> file(whole.begin(), whole.end() - static_cast<long>(c.cut));
    test::PlayerFixture f;
    const ModuleImageLoad load = LoadModuleImage(file);
    ASSERT_TRUE(load.loaded) << load.reason;
    EXPECT_EQ(load.notice, c.notice);
    for (int s = 0; s < 3; ++s) EXPECT_EQ(Module.sampleTable[s + 1].lengthBytes, c.lengths[s]);
    // The sample that was cut plays to its last byte in the file and no further.
    if (c.lengths[1] == 50) {
      EXPECT_EQ(Module.sampleTable[2].dramEnd, Module.sampleTable[2].dramStart + 49);
    }
  }
}

}  // namespace
}  // namespace qex
