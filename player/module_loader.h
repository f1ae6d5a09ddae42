#pragma once
// The music module: an Amiga MOD (ProTracker) file with 31 samples and 4, 6 or 8 channels, read
// once by LoadModule. The patterns become a store of fixed 5-byte cells in main memory, the
// samples go to the card's memory, and each sample gets its playback record. gusplay fills the
// same state from any file of the MOD family, with up to 32 channels (module_image_loader.h).
//
// Intro thread only, before the timer hook is installed; the tick engine reads it afterwards.
#include <array>
#include <cstdint>
#include <string_view>

namespace qex {

inline constexpr std::uint32_t kLoadBufferBytes = 64'000;
inline constexpr std::uint32_t kPatternReadBufferBytes = 64'000;
inline constexpr std::uint32_t kHeaderBlockBytes = 2'000;
inline constexpr std::uint32_t kPatternDataOffset = 1'084;
inline constexpr std::uint8_t kSampleCount = 31;
inline constexpr std::uint8_t kOrderCount = 128;
inline constexpr std::uint8_t kRowsPerPattern = 64;
// The intro's loader takes 4, 6 or 8 channels; gusplay's up to the GF1's 32 voices.
inline constexpr std::uint8_t kMaxChannels = 32;
inline constexpr std::uint32_t kCellBytes = 5;
inline constexpr std::uint32_t kFirstSampleAddress = 10;      // card memory below it is not used
inline constexpr std::uint32_t kSampleGapBytes = 10;          // between samples in card memory
inline constexpr std::uint32_t kCardAddressLimit = 0x100000;  // the GF1's 20-bit address space

// The playback record of one sample.
//
// Safe deviation: the three byte counts are held in 32 bits: the file's word counts go up to 65,535
// words, and 2 x 32,768 words and more does not fit the 16 bits the format suggests. Holding them
// whole keeps every length, loop and address rule exact for every word count.
struct SampleInfo {
  std::uint32_t lengthBytes = 0;
  // 2 x the header's word in every layout. A 15-sample module of Ultimate Soundtracker counts its
  // loop start in bytes: how a 15-sample file's loop plays is for the rules to decide.
  std::uint32_t loopStartBytes = 0;
  std::uint32_t loopLengthBytes = 0;  // the sample loops when this is above 2
  std::uint8_t volume = 0;            // as read; the tick engine counts values above 64 as 64
  // -8 to 7: the low nibble of the header's finetune byte (FEST and M&K!: see module_formats),
  // 0 in a 15-sample module. Kept from the original: the intro's rules do not use it.
  std::int8_t finetune = 0;
  std::uint32_t dramStart = 0;      // card address of the sample's first byte
  std::uint32_t dramEnd = 0;        // card address of the last byte to play
  std::uint32_t dramLoopStart = 0;  // card address the voice loops back to; 0 without a loop
  std::uint8_t voiceMode = 0;       // voice control at a note start: 0x08 loop, 0x00 one-shot
};

// One converted pattern cell. In the store it is 5 bytes: sample, period low, period high,
// effect, parameter.
struct PatternCell {
  std::uint8_t sample = 0;   // 1 to 31, 0 = none (the byte can hold up to 255)
  std::uint16_t period = 0;  // the raw 12-bit Amiga period, 0 = no note
  std::uint8_t effect = 0;   // 0 to 15
  std::uint8_t param = 0;
};

// Why the last LoadModule returned 1 (the intro itself only sees the 1).
enum class LoadFailure : std::uint8_t {
  kNone,
  kCannotOpen,         // the file cannot be opened
  kUnknownTag,         // the bytes at 1080 are none of the eight format tags
  kSampleDataMissing,  // a sample's data lies beyond the end of the file or is cut short
  kCardMemoryFull,     // the samples with their gaps do not fit the card's address space
};

struct ModuleState {
  std::uint8_t songLength = 0;  // SongLength: order positions played
  std::array<std::uint8_t, kOrderCount> orderTable{};
  // PatternCount: 1 + the highest of all 128 order entries. Safe deviation: held in 16 bits, as
  // an order entry of 255 asks for 256 patterns, which 8 bits cannot count.
  std::uint16_t patternCount = 0;
  std::uint8_t channelCount = 0;   // ChannelCount: 4, 6 or 8 (gusplay: 1 to 32)
  std::uint16_t patternBytes = 0;  // 320 x ChannelCount
  std::uint16_t patternUnits = 0;  // PatternBytes in 16-byte units: 20 x ChannelCount
  std::uint16_t rowBytes = 0;      // 5 x ChannelCount
  std::uint8_t sampleCount = 0;    // 31, or 15 for a Soundtracker module (gusplay)
  // The header byte after the song length: ProTracker's restart position, Soundtracker's tempo.
  std::uint8_t restartByte = 0;
  std::uint8_t* patternStore = nullptr;  // PatternStore; PatternStoreBase is its first byte
  std::uint32_t patternStoreBytes = 0;
  std::array<SampleInfo, kSampleCount + 1> sampleTable{};  // SampleTable[1..31]; [0] stays empty
  std::uint8_t globalVolume = 0;                           // GlobalVolume: 128 after a load
  std::uint8_t* loadBuffer = nullptr;
  std::uint8_t* patternReadBuffer = nullptr;
  LoadFailure failure = LoadFailure::kNone;
};
extern ModuleState Module;

// Loads the module file: 0 when it is loaded into the player and the card (and 0, doing
// nothing, when there is no card); 1 when the load failed. Heap exhaustion is run-time error 203.
int LoadModule(std::string_view fileName);

// The two bytes of a 16-bit value exchanged: the file's big-endian words as numbers.
constexpr std::uint16_t SwapBytes(std::uint16_t value) {
  return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}

// PatternStore as one contiguous block of size bytes.
std::uint8_t* AllocatePatternStore(std::uint32_t size);

// A 4-byte file cell b0 b1 b2 b3: sample = (b0 AND 0xF0) OR (b2 >> 4), period = (b0 AND 0x0F) << 8
// OR b1, effect = b2 AND 0x0F, parameter = b3.
PatternCell DecodeCell(const std::uint8_t* fileCell);

// The loop rules of one sample placed at card address a: its card addresses and voice mode.
void PlaceSample(SampleInfo& info, std::uint32_t a);

// The pans LoadModule gives voices 0 to 7.
extern const std::uint8_t kVoicePans[8];

// The cell at a byte offset from PatternStoreBase.
inline PatternCell CellAt(std::uint32_t offset) {
  const std::uint8_t* b = Module.patternStore + offset;
  return {b[0], static_cast<std::uint16_t>(b[1] | (b[2] << 8)), b[3], b[4]};
}

// Byte offset of pattern p in the store: p x PatternUnits 16-byte units.
inline std::uint32_t PatternStart(std::uint8_t pattern) {
  return std::uint32_t{pattern} * Module.patternUnits * 16;
}

}  // namespace qex
