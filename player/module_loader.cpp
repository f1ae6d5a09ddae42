#include "player/module_loader.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "platform/heap.h"
#include "player/gus_driver.h"
#include "player/player_tables.h"

namespace qex {

ModuleState Module;

// Kept from the original: voices 0 to 7 get pans 2, 13, 13, 2, 2, 13, 13, 2 (0 left .. 15 right)
// whatever the channel count, well short of the Amiga's hard left and right.
const std::uint8_t kVoicePans[8] = {2, 13, 13, 2, 2, 13, 13, 2};

namespace {

constexpr char kPlace[] = "LoadModule";

struct FormatTag {
  char tag[5];
  std::uint8_t channels;
};
constexpr FormatTag kFormatTags[] = {
    {"M.K.", 4}, {"FLT4", 4}, {"4TZ ", 4}, {"6CHN", 6},
    {"6TZ ", 6}, {"8CHN", 8}, {"8TZ ", 8}, {"OCTA", 8},
};

// A word of the file, read as the little-endian machine reads it, then byte-swapped.
std::uint16_t BigEndianWord(const std::uint8_t* bytes) {
  return SwapBytes(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
}

int Fail(LoadFailure why) {
  Module.failure = why;
  return 1;
}

void ReadSampleHeaders(const std::uint8_t* header) {
  for (std::uint8_t s = 1; s <= kSampleCount; ++s) {
    const std::uint8_t* h = header + 20 + 30 * (s - 1);
    SampleInfo& info = Module.sampleTable[s];
    info = SampleInfo{};
    // A sample of length 0 keeps an all-zero record, whatever else its header says.
    if (BigEndianWord(h + 22) == 0) continue;
    info.lengthBytes = 2U * BigEndianWord(h + 22);
    // Kept from the original: the finetune is recorded but not used; every sample plays from the
    // one finetune-0 period table (ProTracker retunes each sample by it).
    const std::uint8_t finetune = h[24] & 0x0F;
    info.finetune = static_cast<std::int8_t>(finetune < 8 ? finetune : finetune - 16);
    info.volume = h[25];
    info.loopStartBytes = 2U * BigEndianWord(h + 26);
    info.loopLengthBytes = 2U * BigEndianWord(h + 28);
  }
}

// Converts the patterns from the file into the store, one raw pattern at a time.
void ConvertPatterns(FileHandle file) {
  const std::uint32_t rawBytes = 256U * Module.channelCount;
  SeekFile(file, kPatternDataOffset);
  for (std::uint32_t p = 0; p < Module.patternCount; ++p) {
    const std::size_t got = BlockRead(file, Module.patternReadBuffer, rawBytes);
    // A short read is not an error here (the first sample then fails). Safe deviation: the part
    // of the pattern the file does not hold reads as empty cells rather than as the previous
    // pattern's bytes.
    std::memset(Module.patternReadBuffer + got, 0, rawBytes - got);
    std::uint8_t* out = Module.patternStore + p * Module.patternBytes;
    for (std::uint32_t r = 0; r < kRowsPerPattern; ++r) {
      for (std::uint32_t c = 0; c < Module.channelCount; ++c) {
        const PatternCell cell =
            DecodeCell(Module.patternReadBuffer + (r * Module.channelCount + c) * 4);
        std::uint8_t* b = out + r * Module.rowBytes + c * kCellBytes;
        b[0] = cell.sample;
        b[1] = static_cast<std::uint8_t>(cell.period & 0xFF);
        b[2] = static_cast<std::uint8_t>(cell.period >> 8);
        b[3] = cell.effect;
        b[4] = cell.param;
      }
    }
  }
}

// Sends the samples to card memory, each 10 bytes after the one before.
int UploadSamples(FileHandle file, std::uint32_t fileSize) {
  std::uint32_t f = kPatternDataOffset + 256U * Module.channelCount * Module.patternCount;
  std::uint32_t a = kFirstSampleAddress;
  for (std::uint8_t s = 1; s <= kSampleCount; ++s) {
    SampleInfo& info = Module.sampleTable[s];
    const std::uint32_t length = info.lengthBytes;
    if (length == 0) continue;  // no file data, no card memory, an all-zero record
    if (f > fileSize || fileSize - f < length) return Fail(LoadFailure::kSampleDataMissing);
    // Safe deviation: nothing on the card reports its size, but no card has more than the GF1's
    // 20-bit address space: a sample that would reach past it fails the load instead of wrapping
    // onto the samples at the bottom of card memory.
    if (a >= kCardAddressLimit || kCardAddressLimit - a < length)
      return Fail(LoadFailure::kCardMemoryFull);
    // Safe deviation: a sample longer than LoadBuffer passes through it in pieces, each uploaded to
    // its own place, so that it loads whole and the buffer is never overrun.
    SeekFile(file, f);
    for (std::uint32_t done = 0; done < length;) {
      const std::uint32_t piece = std::min(length - done, kLoadBufferBytes);
      if (BlockRead(file, Module.loadBuffer, piece) != piece)
        return Fail(LoadFailure::kSampleDataMissing);
      UploadToDram(Module.loadBuffer, a + done, static_cast<std::uint16_t>(piece), 0);
      done += piece;
    }
    PlaceSample(info, a);
    f += length;
    a += length + kSampleGapBytes;
  }
  return 0;
}

}  // namespace

void PlaceSample(SampleInfo& info, std::uint32_t a) {
  const std::uint32_t length = info.lengthBytes;
  info.dramStart = a;
  // Safe deviation: a loop that starts at or past the sample's end has nothing to repeat; the
  // sample then plays once, so the voice never loops back to an address beyond the sample.
  const bool loops = info.loopLengthBytes > 2 && info.loopStartBytes < length;
  if (loops) {
    info.voiceMode = 0x08;
    // Kept from the original: the voice loops back to one byte before the loop's first byte (a
    // usual player points the loop start at that byte).
    info.dramLoopStart = a + info.loopStartBytes - 1;
  } else {
    info.voiceMode = 0x00;
    info.dramLoopStart = 0;
  }
  const std::uint32_t loopEnd = info.loopStartBytes + info.loopLengthBytes;
  info.dramEnd = loops && loopEnd < length ? a + loopEnd - 1 : a + length - 1;
}

PatternCell DecodeCell(const std::uint8_t* b) {
  PatternCell cell;
  cell.sample = static_cast<std::uint8_t>((b[0] & 0xF0) | (b[2] >> 4));
  cell.period = static_cast<std::uint16_t>(((b[0] & 0x0F) << 8) | b[1]);
  cell.effect = static_cast<std::uint8_t>(b[2] & 0x0F);
  cell.param = b[3];
  return cell;
}

std::uint8_t* AllocatePatternStore(std::uint32_t size) {
  // The platform's heap hands out the store as one contiguous block of any size, so the store
  // needs no building from pieces of 65,535 bytes.
  return static_cast<std::uint8_t*>(GetMem(size, kPlace));
}

int LoadModule(std::string_view fileName) {
  if (GusDriver.gusBase == 0) return 0;
  Module.failure = LoadFailure::kNone;

  Module.loadBuffer = static_cast<std::uint8_t*>(GetMem(kLoadBufferBytes, kPlace));
  const FileHandle file = OpenFile(fileName);
  if (file == kNoFile) return Fail(LoadFailure::kCannotOpen);
  const std::uint32_t fileSize = FileSize(file);

  // The header block: only its first 1,084 bytes are interpreted, and a shorter file simply
  // leaves the rest of the (zero-filled) buffer as it was.
  std::uint8_t* header = Module.loadBuffer;
  BlockRead(file, header, kHeaderBlockBytes);
  ReadSampleHeaders(header);

  // Safe deviation: order positions beyond the 128 of the order table cannot be played, so a song
  // length above 128 counts as 128.
  Module.songLength = std::min<std::uint8_t>(header[950], kOrderCount);
  std::uint8_t highest = 0;
  for (std::uint32_t i = 0; i < kOrderCount; ++i) {
    Module.orderTable[i] = header[952 + i];
    highest = std::max(highest, Module.orderTable[i]);
  }
  Module.patternCount = static_cast<std::uint16_t>(highest + 1);

  // Kept from the original: a file without one of the eight tags fails, every 15-sample module
  // among them (usual players read an untagged file as 15 samples and 4 channels).
  const FormatTag* format = nullptr;
  for (const FormatTag& t : kFormatTags)
    if (std::memcmp(header + 1080, t.tag, 4) == 0) format = &t;
  if (format == nullptr) return Fail(LoadFailure::kUnknownTag);
  Module.channelCount = format->channels;
  Module.sampleCount = kSampleCount;
  Module.restartByte = header[951];
  Module.patternBytes = static_cast<std::uint16_t>(320 * Module.channelCount);
  Module.patternUnits = static_cast<std::uint16_t>(20 * Module.channelCount);
  Module.rowBytes = static_cast<std::uint16_t>(kCellBytes * Module.channelCount);

  Module.patternReadBuffer = static_cast<std::uint8_t*>(GetMem(kPatternReadBufferBytes, kPlace));
  Module.patternStoreBytes = std::uint32_t{Module.patternCount} * Module.patternBytes;
  Module.patternStore = AllocatePatternStore(Module.patternStoreBytes);
  ConvertPatterns(file);

  if (UploadSamples(file, fileSize) != 0) return 1;

  FillFrequencyTable();
  SetActiveVoices(14);
  for (std::uint8_t v = 0; v < 8; ++v) SetVoicePan(v, kVoicePans[v]);
  FillTempoDivisorTable();

  CloseFile(file);
  FreeMem(Module.loadBuffer);
  Module.loadBuffer = nullptr;
  Module.globalVolume = 128;
  return 0;
}

}  // namespace qex
