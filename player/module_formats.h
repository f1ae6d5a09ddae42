#pragma once
// The MOD family as the usual players read it (libopenmpt first, libxmp where it says nothing):
// which layout a file has, told by the tag at offset 1080 or, for a 15-sample Soundtracker module
// without one, by its header; where its patterns and samples lie; and, for a file of another kind,
// which kind it is. gusplay's front door: the intro reads its own file with LoadModule.
//
// Pure functions of the file's bytes, any thread.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace qex {

inline constexpr std::uint8_t kSoundtrackerSampleCount = 15;
inline constexpr std::uint32_t kSoundtrackerHeaderBytes = 600;  // 15 sample headers, no tag
inline constexpr std::uint8_t kMaxModuleChannels = 32;          // the GF1's voices
// The most any module of the family reads: the header, 256 patterns of 32 channels and 31
// samples of 65,535 words. A longer file's further bytes belong to no module.
inline constexpr std::uint32_t kMaxModuleFileBytes = 1088 + 256 * 64 * 4 * 32 + 31 * 131'070;

enum class PatternLayout : std::uint8_t {
  kRows,  // each pattern: 64 rows of ChannelCount 4-byte cells
  // Startrekker's 8 channels (FLT8, EXO8): each pattern is two 4-channel patterns one after the
  // other, channels 0-3 then 4-7, and the order table counts 4-channel patterns (even numbers).
  kStartrekker8,
};

struct ModuleFormat {
  std::string tag;  // the four bytes at 1080; empty for a 15-sample module
  std::uint8_t channelCount = 0;
  std::uint8_t sampleCount = 0;  // 31, or 15 for a Soundtracker module
  PatternLayout layout = PatternLayout::kRows;
  std::uint32_t patternDataOffset = 0;  // 1084; 600 for 15 samples; 1088 for FA04 to FA08
  const char* tracker = "";             // for display: "ProTracker", "Startrekker", ...
};

// One sample's header, with where its data lies in the file.
struct ModuleSampleHeader {
  std::uint32_t lengthBytes = 0;      // as the header says
  std::uint32_t loopStartBytes = 0;   // 2 x the header's word, for every format
  std::uint32_t loopLengthBytes = 0;  // 2 x the header's word
  std::uint8_t volume = 0;            // as read (values above 64 play as 64)
  std::int8_t finetune = 0;           // -8 to 7; 0 for 15 samples
  std::uint32_t fileOffset = 0;       // where its data begins
  std::uint32_t bytesInFile = 0;      // of lengthBytes, those the file holds
};

struct ModuleLayout {
  ModuleFormat format;
  std::uint8_t songLength = 0;  // order positions played, at most 128
  // The header byte after the song length: ProTracker's restart position (it writes 127),
  // Soundtracker's tempo.
  std::uint8_t restartByte = 0;
  std::array<std::uint8_t, 128> orderTable{};  // in patterns of ChannelCount channels
  // Patterns the player holds: 1 + the highest of all 128 order entries, so that every order
  // entry names one (those the file does not hold are empty).
  std::uint16_t patternCount = 0;
  std::uint16_t patternsInFile = 0;              // patterns the file's layout holds
  std::array<ModuleSampleHeader, 32> samples{};  // [1..sampleCount]; [0] stays empty
  // Bytes the layout announces beyond the end of the file (0 for a whole file).
  std::uint32_t missingBytes = 0;
};

struct ModuleReading {
  bool isModule = false;
  ModuleLayout layout;  // when isModule
  // When it is not a module: the one-line reason, naming the file's kind where it has a magic.
  std::string refusal;
};

// Reads the layout of a file of the MOD family.
ModuleReading ReadModuleLayout(std::span<const std::uint8_t> file);

// What a cut-short module lacks, in one line ("" for a whole one).
std::string CutShortNotice(const ModuleLayout& layout);

}  // namespace qex
