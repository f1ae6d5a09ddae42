// gusplay's front door: every layout of the MOD family loads into the player with its channel
// count and its cells where the file has them (libopenmpt, the reference, reading the same
// bytes alike), files of other kinds are named in their refusal, and a file cut short loads what
// it holds and says so.
#include "player/module_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <libopenmpt/libopenmpt.hpp>

#include "host/music/module_render.h"
#include "player/module_image_loader.h"
#include "player/play_rules.h"
#include "support/module_builder.h"
#include "support/player_fixture.h"
#include "support/test_machine.h"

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

TEST(ModuleFormatsTest, ASoundtrackerModuleTitledLikeA669IsASoundtrackerModule) {
  // 669's magic is two letters, which a 15-sample module's title may begin with too.
  ModuleBuilder b;
  b.FifteenSamples().Title("if only").Sample(1, test::WaveSample(64));
  test::PlayerFixture f;
  const ModuleImageLoad load = LoadModuleImage(b.Build());
  ASSERT_TRUE(load.loaded) << load.reason;
  EXPECT_EQ(Module.sampleCount, 15);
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

namespace qex {
namespace {

// A 4-channel M.K. file laid out again in another layout of the family: the same patterns (the
// channels past 4 empty), the same samples.
std::vector<std::uint8_t> Relaid(const std::vector<std::uint8_t>& mk, const std::string& tag,
                                 int channels) {
  std::uint8_t highest = 0;
  for (int i = 0; i < 128; ++i) highest = std::max(highest, mk[952 + i]);
  const std::size_t patterns = highest + 1U;
  const std::size_t samplesAt = 1084 + 1024 * patterns;
  const bool fifteen = tag.empty();
  const bool halves = tag == "FLT8";
  std::vector<std::uint8_t> out(mk.begin(), mk.begin() + (fifteen ? 20 + 15 * 30 : 1084));
  if (fifteen) {
    for (int s = 0; s < 15; ++s) out[20 + 30 * s + 24] = 0;  // Soundtracker has no finetune
    out.push_back(mk[950]);
    out.push_back(120);  // its tempo byte
    out.insert(out.end(), mk.begin() + 952, mk.begin() + 1080);
  } else {
    std::copy(tag.begin(), tag.end(), out.begin() + 1080);
    if (tag == "M.K.") out[951] = 0;  // Mod's Grave
    if (halves)
      for (int i = 0; i < 128; ++i) out[952 + i] = static_cast<std::uint8_t>(2 * mk[952 + i]);
    if (tag.rfind("FA0", 0) == 0) out.insert(out.end(), {0, 0x40, 0, 0});
  }
  for (std::size_t p = 0; p < patterns; ++p) {
    std::vector<std::uint8_t> pattern(256 * static_cast<std::size_t>(channels), 0);
    for (std::size_t r = 0; r < 64; ++r)
      for (std::size_t c = 0; c < 4; ++c) {
        const std::size_t to = halves ? r * 16 + c * 4 : (r * channels + c) * 4;
        std::copy_n(mk.begin() + static_cast<long>(1084 + p * 1024 + (r * 4 + c) * 4), 4,
                    pattern.begin() + static_cast<long>(to));
      }
    out.insert(out.end(), pattern.begin(), pattern.end());
  }
  std::size_t sampleBytes = 0;
  for (int s = 0; s < (fifteen ? 15 : 31); ++s)
    sampleBytes += 2U * ((mk[20 + 30 * s + 22] << 8) | mk[20 + 30 * s + 23]);
  out.insert(out.end(), mk.begin() + static_cast<long>(samplesAt),
             mk.begin() + static_cast<long>(std::min(mk.size(), samplesAt + sampleBytes)));
  return out;
}

std::vector<std::int16_t> FirstSeconds(const std::filesystem::path& file, int seconds,
                                       const PlayRules& rules) {
  struct Collect : machine::AudioSink {
    void WriteFrames(const std::int16_t* interleaved, std::size_t frames) override {
      samples.insert(samples.end(), interleaved, interleaved + 2 * frames);
    }
    std::vector<std::int16_t> samples;
  } sink;
  host::ModuleRenderConfig config;
  config.file = file;
  config.rules = rules;
  host::ModuleRender render(config);
  std::string error;
  if (!render.Load(&error)) ADD_FAILURE() << file << ": " << error;
  render.Render(seconds * machine::kTicksPerSecond, 0, &sink);
  return sink.samples;
}

// Real-world modules of up to 15 samples, each laid out again in every layout of up to 14
// channels (so still 14 voices): each plays exactly the sound of the original M.K. file, by
// either rule set (ProTracker's without the 15-sample form, which Soundtracker's rules may play
// otherwise).
TEST(ModuleFormatsTest, ARealModuleLaidOutInEachLayoutPlaysTheSameSound) {
  QEX_SKIP_WITHOUT_TESTDATA();
  const std::pair<const char*, int> layouts[] = {
      {"", 4},     {"M!K!", 4}, {"N.T.", 4}, {"FLT4", 4}, {"FLT8", 8}, {"M.K.", 8},
      {"CD61", 6}, {"OKTA", 8}, {"FA08", 8}, {"TDZ4", 4}, {"9CHN", 9}, {"12CH", 12},
  };
  test::TemporaryDirectory dir;
  for (const char* name : {"high-score.mod", "area3-game.mod", "over-theme.mod"}) {
    const std::filesystem::path original = std::string(QEX_TESTDATA_DIR "/mods/") + name;
    std::ifstream in(original, std::ios::binary);
    const std::vector<std::uint8_t> mk{std::istreambuf_iterator<char>(in), {}};
    for (const PlayRules& rules : {kIntroRules, kProTrackerRules}) {
      const bool intro = rules == kIntroRules;
      const std::vector<std::int16_t> sound = FirstSeconds(original, 8, rules);
      ASSERT_EQ(sound.size(), 2u * 8 * 44'100);
      for (const auto& [tag, channels] : layouts) {
        if (!intro && *tag == 0) continue;
        const std::string what =
            std::string(name) + " as '" + tag + "'" + (intro ? "" : " by ProTracker's rules");
        const std::vector<std::uint8_t> relaid = Relaid(mk, tag, channels);
        dir.Write("relaid.mod", relaid);
        const ModuleReading reading = ReadModuleLayout(relaid);
        ASSERT_TRUE(reading.isModule) << what << ": " << reading.refusal;
        EXPECT_EQ(reading.layout.format.channelCount, channels) << what;
        EXPECT_EQ(reading.layout.missingBytes, 0u) << what;
        EXPECT_TRUE(FirstSeconds(dir.Path() / "relaid.mod", 8, rules) == sound) << what;
      }
    }
  }
}

}  // namespace
}  // namespace qex
