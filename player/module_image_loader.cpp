#include "player/module_image_loader.h"

#include <algorithm>
#include <vector>

#include "platform/files.h"
#include "platform/heap.h"
#include "player/gus_driver.h"
#include "player/module_loader.h"
#include "player/player_tables.h"
#include "player/tick_engine.h"

namespace qex {

namespace {

constexpr std::uint32_t kFileCellBytes = 4;

// The file's 4-byte cell for channel c of row r of pattern p, or null where the file ends first.
const std::uint8_t* FileCell(std::span<const std::uint8_t> file, const ModuleLayout& m,
                             std::uint32_t p, std::uint32_t r, std::uint32_t c) {
  const ModuleFormat& f = m.format;
  std::uint64_t at = f.patternDataOffset;
  if (f.layout == PatternLayout::kStartrekker8) {
    // Two 4-channel halves of 64 rows each.
    at += std::uint64_t{p} * 2 * kRowsPerPattern * 4 * kFileCellBytes +
          (c / 4) * kRowsPerPattern * 4 * kFileCellBytes + (r * 4 + c % 4) * kFileCellBytes;
  } else {
    at += (std::uint64_t{p} * kRowsPerPattern + r) * f.channelCount * kFileCellBytes +
          c * kFileCellBytes;
  }
  return at + kFileCellBytes <= file.size() ? file.data() + at : nullptr;
}

void ConvertPatterns(std::span<const std::uint8_t> file, const ModuleLayout& m) {
  for (std::uint32_t p = 0; p < Module.patternCount; ++p) {
    std::uint8_t* out = Module.patternStore + p * Module.patternBytes;
    for (std::uint32_t r = 0; r < kRowsPerPattern; ++r) {
      for (std::uint32_t c = 0; c < Module.channelCount; ++c) {
        // The store is zero-filled: a cell the file does not hold stays empty.
        const std::uint8_t* fileCell = p < m.patternsInFile ? FileCell(file, m, p, r, c) : nullptr;
        if (fileCell == nullptr) continue;
        const PatternCell cell = DecodeCell(fileCell);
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

// The samples to card memory as LoadModule places them: from address 10 on, 10 bytes apart, each
// sent in pieces of at most LoadBuffer's size. A sample the file holds only part of plays as far
// as the file goes. False when they do not fit the card's address space.
bool UploadSamples(std::span<const std::uint8_t> file, const ModuleLayout& m) {
  std::uint32_t a = kFirstSampleAddress;
  for (std::uint8_t s = 1; s <= m.format.sampleCount; ++s) {
    const ModuleSampleHeader& header = m.samples[s];
    SampleInfo& info = Module.sampleTable[s];
    info = SampleInfo{};
    info.finetune = header.finetune;
    // As LoadModule: a sample of length 0 keeps an otherwise all-zero record, and so does one of
    // which the file holds nothing.
    if (header.bytesInFile == 0) continue;
    info.lengthBytes = header.bytesInFile;
    info.volume = header.volume;
    info.loopStartBytes = header.loopStartBytes;
    info.loopLengthBytes = header.loopLengthBytes;
    const std::uint32_t length = info.lengthBytes;
    if (a >= kCardAddressLimit || kCardAddressLimit - a < length) return false;
    for (std::uint32_t done = 0; done < length;) {
      const std::uint32_t piece = std::min(length - done, kLoadBufferBytes);
      UploadToDram(file.data() + header.fileOffset + done, a + done,
                   static_cast<std::uint16_t>(piece), 0);
      done += piece;
    }
    PlaceSample(info, a);
    a += length + kSampleGapBytes;
  }
  return true;
}

ModuleImageLoad Fail(ModuleImageLoad load, std::string why) {
  load.reason = std::move(why);
  return load;
}

}  // namespace

ModuleImageLoad LoadModuleImage(std::span<const std::uint8_t> file) {
  ModuleImageLoad load;
  const ModuleReading reading = ReadModuleLayout(file);
  if (!reading.isModule) return Fail(load, reading.refusal);
  const ModuleLayout& m = reading.layout;
  load.format = m.format;
  if (GusDriver.gusBase == 0) return Fail(load, "the sound card does not answer");
  Module.failure = LoadFailure::kNone;

  Module.songLength = m.songLength;
  Module.orderTable = m.orderTable;
  Module.patternCount = m.patternCount;
  Module.channelCount = m.format.channelCount;
  Module.sampleCount = m.format.sampleCount;
  Module.restartByte = m.restartByte;
  Module.patternBytes = static_cast<std::uint16_t>(320 * Module.channelCount);
  Module.patternUnits = static_cast<std::uint16_t>(20 * Module.channelCount);
  Module.rowBytes = static_cast<std::uint16_t>(kCellBytes * Module.channelCount);
  Module.patternStoreBytes = std::uint32_t{Module.patternCount} * Module.patternBytes;
  Module.patternStore = AllocatePatternStore(Module.patternStoreBytes);
  ConvertPatterns(file, m);

  if (!UploadSamples(file, m)) {
    Module.failure = LoadFailure::kCardMemoryFull;
    return Fail(load, "its samples do not fit the sound card's 1 MiB of memory");
  }

  // One voice per channel, and at least the 14 that give 44,100 Hz; the frequency table is for
  // the rate they run at.
  const std::uint8_t voices = std::max(kIntroActiveVoices, Module.channelCount);
  FillFrequencyTable(voices);
  SetActiveVoices(voices);
  // Voices 8 and on go on with the pans of 0 to 7, the Amiga's left, right, right, left.
  for (std::uint8_t v = 0; v < std::max<std::uint8_t>(8, Module.channelCount); ++v)
    SetVoicePan(v, kVoicePans[v % 8]);
  FillTempoDivisorTable();

  Sequencer.patternDelay = 1;
  Module.globalVolume = 128;
  load.loaded = true;
  load.notice = CutShortNotice(m);
  return load;
}

ModuleImageLoad LoadModuleFile(std::string_view fileName) {
  const FileHandle handle = OpenFile(fileName);
  if (handle == kNoFile) return Fail({}, "cannot open the file");
  // Only the bytes a module can reach are read: a huge file of another kind costs no more.
  std::vector<std::uint8_t> bytes(std::min(FileSize(handle), kMaxModuleFileBytes));
  const std::size_t got = BlockRead(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  CloseFile(handle);
  bytes.resize(got);
  return LoadModuleImage(bytes);
}

}  // namespace qex
