/*
 * Checks the picture loader and its run-length decoder on files built in memory. A file is a
 * 32-byte signature, 768 palette bytes and packed pixels, 800 bytes before the first pixel code.
 * Most tests write one to the test machine's data directory, load it into the video window and
 * compare window, DAC, heap and open files. The decoder's edge cases skip the file and run on a
 * plain buffer.
 */
#include "pictures/qim.h"

#include <gtest/gtest.h>

#include "platform/run_error.h"
#include "platform/video.h"
#include "support/test_machine.h"

namespace qex {
namespace {

std::vector<std::uint8_t> QimFile(const std::vector<std::uint8_t>& packed,
                                  std::uint8_t paletteSeed = 1) {
  std::vector<std::uint8_t> file(kQimSignature, kQimSignature + 32);
  // The remainder keeps each component within the DAC's six bits, so what is loaded compares equal
  // to what was written.
  for (int i = 0; i < 768; ++i) file.push_back(static_cast<std::uint8_t>((i * paletteSeed) % 64));
  file.insert(file.end(), packed.begin(), packed.end());
  return file;
}

// The count is stored in one byte, so a run covers at most 255 pixels; longer areas need several
// codes.
std::vector<std::uint8_t> RunCode(int count, std::uint8_t value) {
  return {kQimEscape, static_cast<std::uint8_t>(count), value};
}

void Append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

class QimTest : public ::testing::Test {
 protected:
  test::TestMachine m;
};

TEST_F(QimTest, LiteralsOnlyFillTheScreenAndLoadThePalette) {
  std::vector<std::uint8_t> packed(64'000);
  for (int i = 0; i < 64'000; ++i) packed[i] = static_cast<std::uint8_t>(i % 235);  // no EBh
  m.data().Write("p.qim", QimFile(packed, 3));
  ASSERT_EQ(QimFile(packed).size(), 64'800u);
  ASSERT_TRUE(LoadQim("p.qim", VideoWindow()));
  for (int i = 0; i < 64'000; ++i) ASSERT_EQ(m.window()[i], i % 235);
  for (int i = 0; i < 768; ++i) ASSERT_EQ(m.dac()[i], (i * 3) % 64);
  // The work block and the file handle must both be given back after a successful load.
  EXPECT_EQ(m.pc().heap.BlocksInUse(), 0u);
  EXPECT_EQ(m.pc().files.OpenCount(), 0u);
}

TEST_F(QimTest, RunsFillTheScreenWithOneColour) {
  std::vector<std::uint8_t> packed;
  // 250 runs of 255 give 63,750 pixels and the last run adds 250, exactly 64,000. The 251 codes
  // take 753 bytes after the 800 of the header.
  for (int i = 0; i < 250; ++i) Append(packed, RunCode(255, 9));
  Append(packed, RunCode(250, 9));
  m.data().Write("p.qim", QimFile(packed));
  ASSERT_EQ(QimFile(packed).size(), 1'553u);
  ASSERT_TRUE(LoadQim("p.qim", VideoWindow()));
  for (int i = 0; i < 64'000; ++i) ASSERT_EQ(m.window()[i], 9);
  EXPECT_EQ(m.window()[64'000], 0);
}

// The offsets listed are those at the edges of what a code writes; AAh there means the decoder
// left the byte alone.
struct DecodeCase {
  const char* name;
  std::vector<std::uint8_t> packed;
  std::vector<std::pair<std::uint32_t, int>> expect;  // offset, value
  std::uint32_t produced;
};

TEST(QimDecodeTest, EdgeCases) {
  // A prefix of 63,990 literal pixels of 1, then the case's codes.
  std::vector<std::uint8_t> prefix(63'990, 1);
  auto with = [&](std::vector<std::uint8_t> tail) {
    std::vector<std::uint8_t> p = prefix;
    Append(p, tail);
    return p;
  };
  const DecodeCase cases[] = {
      {"run of EBh with count 1", {kQimEscape, 1, 0xEB, 7}, {{0, 0xEB}, {1, 7}}, 2},
      {"count 0 writes nothing", {kQimEscape, 0, 5, 8}, {{0, 8}, {1, 0xAA}}, 1},
      {"run across 64,000 is written in full",
       with(RunCode(255, 4)),
       {{63'989, 1}, {63'990, 4}, {64'244, 4}, {64'245, 0xAA}},
       63'990 + 255},
      {"bytes after the last pixel are ignored",
       with({2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3}),
       {{63'999, 2}, {64'000, 0xAA}},
       64'000},
      {"data ending early leaves the rest", {5, 6}, {{0, 5}, {1, 6}, {2, 0xAA}}, 2},
      {"escape as the last byte", {5, kQimEscape}, {{0, 5}, {1, 0xAA}}, 1},
      {"escape and count as the last bytes", {5, kQimEscape, 9}, {{0, 5}, {1, 0xAA}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer is larger than the screen because a run begun before the limit is finished:
    // 63,990 + 255 = 64,245 bytes are written.
    std::vector<std::uint8_t> target(65'536, 0xAA);
    const auto produced = DecodeQimPixels(
        c.packed.data(), static_cast<std::uint32_t>(c.packed.size()), target.data());
    EXPECT_EQ(produced, c.produced);
    for (const auto& [offset, value] : c.expect) EXPECT_EQ(target[offset], value) << offset;
  }
}

TEST_F(QimTest, MissingFileChangesNothing) {
  m.window()[100] = 42;
  const machine::PaletteBytes before = m.dac();
  EXPECT_FALSE(LoadQim("missing.qim", VideoWindow()));
  EXPECT_EQ(m.window()[100], 42);
  EXPECT_EQ(m.dac(), before);
  EXPECT_EQ(m.pc().heap.BlocksInUse(), 0u);
}

TEST_F(QimTest, ShortFileIsRunError100) {
  // 500 bytes end inside the palette, so the header cannot be read in full.
  m.data().Write("short.qim", std::vector<std::uint8_t>(500, 1));
  try {
    LoadQim("short.qim", VideoWindow());
    FAIL() << "no run-time error";
  } catch (const RunError& e) {
    EXPECT_EQ(e.Code(), 100);
    EXPECT_STREQ(e.what(), "Runtime error 100 at LoadQim.");
  }
}

TEST(QimHeapTest, ExhaustedHeapIsRunError203) {
  machine::PcConfig config;
  // The heap size is set when the machine is built, so this test makes its own instead of using
  // the fixture.
  config.heapBytes = 65'534;  // one byte short of the work block
  test::TestMachine m(config);
  m.data().Write("p.qim", QimFile({1, 2, 3}));
  try {
    LoadQim("p.qim", VideoWindow());
    FAIL() << "no run-time error";
  } catch (const RunError& e) {
    EXPECT_EQ(e.Code(), 203);
  }
}

TEST_F(QimTest, PackedLengthIsTakenModulo65536) {
  // 65,536 + 3 packed bytes: only the first 3 are read.
  std::vector<std::uint8_t> packed(65'539, 0x33);
  packed[0] = 7;
  packed[1] = 8;
  packed[2] = 9;
  m.data().Write("big.qim", QimFile(packed));
  // 55h differs from the packed 33h and from a cleared window, so pixel 3 shows whether decoding
  // stopped after three bytes.
  for (int i = 0; i < 64'000; ++i) m.window()[i] = 0x55;
  ASSERT_TRUE(LoadQim("big.qim", VideoWindow()));
  EXPECT_EQ(m.window()[0], 7);
  EXPECT_EQ(m.window()[2], 9);
  EXPECT_EQ(m.window()[3], 0x55);
}

}  // namespace
}  // namespace qex
