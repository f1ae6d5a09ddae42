#include "player/module_formats.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace qex {

namespace {

constexpr std::uint32_t kTagOffset = 1080;
constexpr std::uint32_t kTaggedHeaderBytes = 1084;
constexpr std::uint32_t kSampleHeadersOffset = 20;
constexpr std::uint32_t kSampleHeaderBytes = 30;
constexpr std::uint32_t kCellBytesInFile = 4;
constexpr std::uint32_t kRowsInPattern = 64;

std::uint16_t Word(const std::uint8_t* b) {
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

bool IsDigit(std::uint8_t c) {
  return c >= '0' && c <= '9';
}

// The tags of 31-sample modules, as libopenmpt tells them apart (libxmp reads a subset). Zero
// channels: not a tag.
struct TagReading {
  std::uint8_t channels = 0;
  PatternLayout layout = PatternLayout::kRows;
  std::uint32_t patternDataOffset = kTaggedHeaderBytes;
  const char* tracker = "";
};

TagReading ReadTag(const std::uint8_t* t) {
  const std::string_view tag(reinterpret_cast<const char*>(t), 4);
  auto is = [&tag](std::string_view s) { return tag == s; };
  if (is("M.K.") || is("M!K!")) return {4, PatternLayout::kRows, kTaggedHeaderBytes, "ProTracker"};
  if (is("M&K!") || is("N.T."))
    return {4, PatternLayout::kRows, kTaggedHeaderBytes, "NoiseTracker"};
  if (is("FEST")) return {4, PatternLayout::kRows, kTaggedHeaderBytes, "His Master's Noise"};
  // Kept from the intro's own loader: 4TZ, 6TZ and 8TZ, which libopenmpt and libxmp do not read.
  if ((t[0] == '4' || t[0] == '6' || t[0] == '8') && tag.substr(1) == "TZ ")
    return {static_cast<std::uint8_t>(t[0] - '0'), PatternLayout::kRows, kTaggedHeaderBytes,
            "TakeTracker"};
  if (is("FLT4") || is("EXO4")) return {4, PatternLayout::kRows, kTaggedHeaderBytes, "Startrekker"};
  if (is("FLT8") || is("EXO8"))
    return {8, PatternLayout::kStartrekker8, kTaggedHeaderBytes, "Startrekker"};
  if (is("CD61")) return {6, PatternLayout::kRows, kTaggedHeaderBytes, "Octalyser"};
  if (is("CD81")) return {8, PatternLayout::kRows, kTaggedHeaderBytes, "Octalyser"};
  if (is("OKTA") || is("OCTA")) return {8, PatternLayout::kRows, kTaggedHeaderBytes, "Oktalyzer"};
  // Digital Tracker (Atari Falcon): four bytes (00 40 00 00) follow the tag before the patterns.
  if (tag.substr(0, 3) == "FA0" && t[3] >= '4' && t[3] <= '8')
    return {static_cast<std::uint8_t>(t[3] - '0'), PatternLayout::kRows, kTaggedHeaderBytes + 4,
            "Digital Tracker"};
  if (tag.substr(0, 3) == "TDZ" && t[3] >= '1' && t[3] <= '9')
    return {static_cast<std::uint8_t>(t[3] - '0'), PatternLayout::kRows, kTaggedHeaderBytes,
            "TakeTracker"};
  if (t[0] >= '1' && t[0] <= '9' && tag.substr(1) == "CHN")
    return {static_cast<std::uint8_t>(t[0] - '0'), PatternLayout::kRows, kTaggedHeaderBytes,
            "FastTracker"};
  // 10CH to 99CH (FastTracker 2), 10CN to 99CN (TakeTracker).
  if (t[0] >= '1' && t[0] <= '9' && IsDigit(t[1]) &&
      (tag.substr(2) == "CH" || tag.substr(2) == "CN"))
    return {static_cast<std::uint8_t>(10 * (t[0] - '0') + (t[1] - '0')), PatternLayout::kRows,
            kTaggedHeaderBytes, "FastTracker"};
  // Two tags of single known modules that libopenmpt reads as 4-channel ProTracker files.
  if (is("LARD") || is("NSMS")) return {4, PatternLayout::kRows, kTaggedHeaderBytes, "ProTracker"};
  return {};
}

// Files of other kinds, told by their magic: `name` completes "not a MOD module: ...".
struct OtherKind {
  std::uint32_t offset;
  std::string_view magic;
  const char* name;
};
constexpr OtherKind kStrongMagics[] = {
    {0, "Extended Module: ", "an XM module (FastTracker 2)"},
    {44, "SCRM", "an S3M module (Scream Tracker 3)"},
    {0, "IMPM", "an IT module (Impulse Tracker)"},
    {0, "MTM", "an MTM module (MultiTracker)"},
    {0, "MMD0", "a MED module (OctaMED)"},
    {0, "MMD1", "a MED module (OctaMED)"},
    {0, "MMD2", "a MED module (OctaMED)"},
    {0, "MMD3", "a MED module (OctaMED)"},
    {0, "MED\x04", "a MED module (MED)"},
    {0, "OKTASONG", "an OKT module (Oktalyzer)"},
    {0, "DBM0", "a DBM module (DigiBooster Pro)"},
    {0, "DIGI Booster module", "a DIGI module (DigiBooster)"},
    {44, "PTMF", "a PTM module (PolyTracker)"},
    {0, "MAS_UTrack_V00", "a ULT module (UltraTracker)"},
    {0, "FAR\xFE", "a FAR module (Farandole Composer)"},
    {0, "DMDL", "an MDL module (Digitrakker)"},
    {0, "DDMF", "a DMF module (X-Tracker)"},
    {0, "AMF", "an AMF module (DSMI)"},
    {0, "PSM ", "a PSM module (Epic MegaGames MASI)"},
    {0, "PSM\xFE", "a PSM module (Epic MegaGames MASI)"},
    {0, "MO3", "an MO3 module (compressed)"},
    {0, "Extreme", "an AMS module (Extreme's Tracker)"},
    {0, "GF1PATCH", "a GUS patch (.pat), an instrument rather than a module"},
    {0, "PP20", "a PowerPacker-packed file: unpack it first"},
    {0, "XPKF", "an XPK-packed file: unpack it first"},
    {0, "PK\x03\x04", "a ZIP archive: unpack it first"},
    {0, "\x1F\x8B", "a gzip-compressed file: unpack it first"},
    {0,
     "\xFD"
     "7zXZ",
     "an xz-compressed file: unpack it first"},
    {0, "Rar!", "a RAR archive: unpack it first"},
    {0, "7z\xBC\xAF", "a 7z archive: unpack it first"},
    {0, "MThd", "a MIDI file"},
    {0, "OggS", "an Ogg audio file"},
    {0, "fLaC", "a FLAC audio file"},
    {0, "ID3", "an MP3 audio file"},
};
// Magics too short to tell a file by before its header was tried as a 15-sample module, whose
// title may begin with any text.
constexpr OtherKind kWeakMagics[] = {
    {0, "if", "a 669 module (Composer 669)"},
    {0, "JN", "a 669 module (UNIS 669)"},
};

bool HasMagic(std::span<const std::uint8_t> file, const OtherKind& kind) {
  return file.size() >= kind.offset + kind.magic.size() &&
         std::memcmp(file.data() + kind.offset, kind.magic.data(), kind.magic.size()) == 0;
}

const char* OtherKindOf(std::span<const std::uint8_t> file) {
  for (const OtherKind& kind : kStrongMagics)
    if (HasMagic(file, kind)) return kind.name;
  if (file.size() >= 4 && std::memcmp(file.data(), "RIFF", 4) == 0) {
    if (file.size() >= 12 && std::memcmp(file.data() + 8, "WAVE", 4) == 0)
      return "a WAV audio file";
    if (file.size() >= 12 && std::memcmp(file.data() + 8, "DSMF", 4) == 0)
      return "a DSM module (DSIK)";
    return "a RIFF file";
  }
  // Scream Tracker 2: the tracker's name at 20, then 0x1A and file type 2 (a module).
  if (file.size() >= 30 && file[28] == 0x1A && file[29] == 2) {
    bool printable = true;
    for (std::size_t i = 20; i < 28; ++i)
      printable = printable && file[i] >= 0x20 && file[i] < 0x7F;
    if (printable) return "an STM module (Scream Tracker 2)";
  }
  return nullptr;
}

// Characters in a name that no tracker writes: libopenmpt allows a few of them per file, as
// real Soundtracker modules carry some.
std::uint32_t InvalidNameCharacters(const std::uint8_t* name, std::size_t n) {
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (name[i] != 0 && (name[i] < 0x20 || name[i] > 0x7E)) ++count;
  return count;
}

// A file without a tag is a 15-sample Soundtracker module when its header reads as one, by
// libopenmpt's checks: sane sample headers (volume at most 64, no finetune, at most 32,768 words),
// some sample with sound, at most 128 positions, a tempo byte of at most 220, order entries below
// 64, few stray characters in the names, and all its patterns in the file.
bool IsSoundtrackerHeader(std::span<const std::uint8_t> file) {
  if (file.size() < kSoundtrackerHeaderBytes) return false;
  const std::uint8_t* h = file.data();
  const std::uint32_t titleInvalid = InvalidNameCharacters(h, 20);
  if (titleInvalid > 5) return false;
  std::uint32_t invalid = titleInvalid;
  std::uint32_t totalWords = 0;
  std::uint8_t anyVolume = 0;
  for (std::uint32_t s = 0; s < kSoundtrackerSampleCount; ++s) {
    const std::uint8_t* sample = h + kSampleHeadersOffset + kSampleHeaderBytes * s;
    invalid += InvalidNameCharacters(sample, 22);
    const std::uint16_t words = Word(sample + 22);
    if (invalid > 48 || sample[25] > 64 || sample[24] != 0 || words > 32'768) return false;
    totalWords += words;
    anyVolume |= sample[25];
  }
  if (totalWords == 0 || anyVolume == 0) return false;
  const std::uint8_t songLength = h[470];
  if (songLength > 128 || h[471] > 220) return false;
  std::uint8_t highest = 0;
  for (std::uint32_t i = 0; i < 128; ++i) highest = std::max(highest, h[472 + i]);
  if (highest > 63) return false;
  std::uint8_t played = 0;
  for (std::uint32_t i = 0; i < std::max<std::uint32_t>(songLength, 1); ++i)
    played = std::max(played, h[472 + i]);
  return file.size() >= kSoundtrackerHeaderBytes + 1024U * (played + 1U);
}

std::string Printable(const std::uint8_t* bytes, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i)
    text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
  return text;
}

ModuleReading Refuse(std::string why) {
  ModuleReading r;
  r.refusal = std::move(why);
  return r;
}

std::uint64_t PatternBytesInFile(const ModuleFormat& f, std::uint32_t patterns) {
  return std::uint64_t{patterns} * kRowsInPattern * kCellBytesInFile * f.channelCount;
}

}  // namespace

ModuleReading ReadModuleLayout(std::span<const std::uint8_t> file) {
  ModuleReading reading;
  ModuleLayout& m = reading.layout;
  ModuleFormat& f = m.format;
  const std::uint32_t size = static_cast<std::uint32_t>(std::min<std::size_t>(file.size(), ~0U));
  TagReading tag;
  if (file.size() >= kTaggedHeaderBytes) tag = ReadTag(file.data() + kTagOffset);
  if (tag.channels != 0) {
    f.tag.assign(reinterpret_cast<const char*>(file.data() + kTagOffset), 4);
    f.sampleCount = 31;
  } else if (const char* other = OtherKindOf(file)) {
    return Refuse(std::string("not a MOD module: ") + other);
  } else if (IsSoundtrackerHeader(file)) {
    tag = {4, PatternLayout::kRows, kSoundtrackerHeaderBytes, "Soundtracker"};
    f.sampleCount = kSoundtrackerSampleCount;
  } else {
    for (const OtherKind& kind : kWeakMagics)
      if (HasMagic(file, kind)) return Refuse(std::string("not a MOD module: ") + kind.name);
    if (file.size() < kSoundtrackerHeaderBytes)
      return Refuse("too short to be a module: " + std::to_string(file.size()) +
                    (file.size() == 1 ? " byte" : " bytes") +
                    ", and the smallest module header (15 samples) takes 600");
    if (file.size() < kTaggedHeaderBytes)
      return Refuse(
          "not a MOD module: too short for a 31-sample header, and its header is no "
          "15-sample Soundtracker module's");
    return Refuse("not a MOD module: the bytes at offset 1080 (\"" +
                  Printable(file.data() + kTagOffset, 4) +
                  "\") are no MOD format tag, and its header is no 15-sample Soundtracker "
                  "module's");
  }
  if (tag.channels > kMaxModuleChannels)
    return Refuse("a MOD module of " + std::to_string(tag.channels) +
                  " channels: the sound card has 32 voices");
  f.channelCount = tag.channels;
  f.layout = tag.layout;
  f.patternDataOffset = tag.patternDataOffset;
  f.tracker = tag.tracker;

  const std::uint8_t* h = file.data();
  const std::uint32_t ordersAt = f.sampleCount == 31 ? 950 : 470;
  m.songLength = std::min<std::uint8_t>(h[ordersAt], 128);
  m.restartByte = h[ordersAt + 1];
  std::uint8_t highest = 0, highestPlayed = 0;
  for (std::uint32_t i = 0; i < 128; ++i) {
    std::uint8_t entry = h[ordersAt + 2 + i];
    // Startrekker's order table counts 4-channel halves: two of them make one pattern.
    if (f.layout == PatternLayout::kStartrekker8) entry = static_cast<std::uint8_t>(entry / 2);
    m.orderTable[i] = entry;
    highest = std::max(highest, entry);
    if (i < std::max<std::uint32_t>(m.songLength, 1))
      highestPlayed = std::max(highestPlayed, entry);
  }
  m.patternCount = static_cast<std::uint16_t>(highest + 1);

  std::uint64_t sampleBytes = 0;
  for (std::uint8_t s = 1; s <= f.sampleCount; ++s) {
    const std::uint8_t* sh = h + kSampleHeadersOffset + kSampleHeaderBytes * (s - 1U);
    ModuleSampleHeader& sample = m.samples[s];
    sample.lengthBytes = 2U * Word(sh + 22);
    if (f.sampleCount == 31) {
      // His Master's Noise (FEST, and M&K! as libopenmpt reads it) stores the finetune as a count
      // of half steps downwards: byte b tunes by -(b + 1) / 2, as libopenmpt plays it.
      const bool downwards = f.tag == "FEST" || f.tag == "M&K!";
      const std::uint8_t nibble =
          downwards ? static_cast<std::uint8_t>(-((sh[24] + 1) >> 1) & 0x0F) : sh[24] & 0x0F;
      sample.finetune = static_cast<std::int8_t>(nibble < 8 ? nibble : nibble - 16);
    }
    sample.volume = sh[25];
    sample.loopStartBytes = 2U * Word(sh + 26);
    sample.loopLengthBytes = 2U * Word(sh + 28);
    sampleBytes += sample.lengthBytes;
  }

  // Patterns in the file: those of all 128 order entries, as ProTracker counts them. As
  // libopenmpt does, when the file is too short for them and the entries of the song alone
  // name fewer, whose patterns and samples it holds, the file holds those (entries past the song
  // are then stray bytes).
  m.patternsInFile = m.patternCount;
  if (f.sampleCount == kSoundtrackerSampleCount) {
    // Soundtracker files hold the patterns of the song's positions only.
    m.patternsInFile = static_cast<std::uint16_t>(highestPlayed + 1);
  } else if (f.patternDataOffset + PatternBytesInFile(f, m.patternCount) + sampleBytes > size &&
             f.patternDataOffset + PatternBytesInFile(f, highestPlayed + 1U) + sampleBytes <=
                 size) {
    m.patternsInFile = static_cast<std::uint16_t>(highestPlayed + 1);
  }

  // Mod's Grave: an M.K. file of 8 channels, told (as libopenmpt and libxmp tell it) by a restart
  // byte of 0 and a size that is exactly (or one byte more than) 8 channels' patterns and the
  // samples.
  if (f.tag == "M.K." && m.restartByte == 0 && sampleBytes > 0) {
    ModuleFormat eight = f;
    eight.channelCount = 8;
    const std::uint64_t whole =
        f.patternDataOffset + PatternBytesInFile(eight, m.patternCount) + sampleBytes;
    if (size == whole || size == whole + 1) {
      f.channelCount = 8;
      f.tracker = "Mod's Grave";
      m.patternsInFile = m.patternCount;
    }
  }

  std::uint64_t at = f.patternDataOffset + PatternBytesInFile(f, m.patternsInFile);
  std::uint64_t missing = at > size ? at - size : 0;
  for (std::uint8_t s = 1; s <= f.sampleCount; ++s) {
    ModuleSampleHeader& sample = m.samples[s];
    sample.fileOffset = static_cast<std::uint32_t>(std::min<std::uint64_t>(at, size));
    const std::uint64_t available = at < size ? size - at : 0;
    sample.bytesInFile =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(sample.lengthBytes, available));
    missing += sample.lengthBytes - sample.bytesInFile;
    at += sample.lengthBytes;
  }
  m.missingBytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(missing, ~0U));
  reading.isModule = true;
  return reading;
}

std::string CutShortNotice(const ModuleLayout& layout) {
  if (layout.missingBytes == 0) return "";
  std::string text = "the file ends " + std::to_string(layout.missingBytes) +
                     (layout.missingBytes == 1 ? " byte" : " bytes") + " short of its module: ";
  const ModuleFormat& f = layout.format;
  const std::uint64_t patternEnd =
      f.patternDataOffset + PatternBytesInFile(f, layout.patternsInFile);
  // Sample 1's data begins where the file ends when the patterns are cut.
  const bool patternsCut = layout.samples[1].fileOffset < patternEnd;
  int firstCut = 0, lastSample = 0, cut = 0;
  for (int s = 1; s <= f.sampleCount; ++s) {
    const ModuleSampleHeader& sample = layout.samples[static_cast<std::size_t>(s)];
    if (sample.lengthBytes == 0) continue;
    lastSample = s;
    if (sample.bytesInFile < sample.lengthBytes) {
      if (firstCut == 0) firstCut = s;
      ++cut;
    }
  }
  if (patternsCut) text += firstCut != 0 ? "patterns cut short, " : "patterns cut short";
  // The samples after a cut one are all missing, so the cut ones run to the last.
  if (cut == 1) text += "sample " + std::to_string(firstCut) + " cut short";
  if (cut > 1)
    text += "samples " + std::to_string(firstCut) + " to " + std::to_string(lastSample) +
            " cut short or missing";
  return text + "; playing what is there";
}

}  // namespace qex
