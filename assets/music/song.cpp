#include "assets/music/song.h"

#include <array>
#include <initializer_list>
#include <string_view>

#include "assets/music/synth.h"

namespace qex::assets {

namespace {

// Sample numbers.
enum : std::uint8_t {
  kKick = 1,
  kSnare,
  kClosedHat,
  kOpenHat,
  kCrash,
  kTom,
  kBassSample,
  kLeadSample,
  kPadMinor,
  kPadMajor,
  kPluck,
};

// Channels: drums in the middle, bass beside them, lead right, harmony left.
constexpr int kDrums = 0, kBass = 1, kLead = 2, kHarmony = 3;

// Effect numbers.
enum : std::uint8_t {
  kArpeggio = 0x0,
  kPortaUp = 0x1,
  kPortaDown = 0x2,
  kTonePorta = 0x3,
  kVibrato = 0x4,
  kVolumeSlide = 0xA,
  kSetVolume = 0xC,
  kPatternBreak = 0xD,
  kExtended = 0xE,
  kSetSpeed = 0xF,
};

struct Cell {
  std::uint8_t sample = 0;
  int note = -1;  // 0 to 35, -1 none
  std::uint8_t effect = 0;
  std::uint8_t param = 0;
};
using Pattern = std::array<std::array<Cell, 4>, 64>;

void Note(Pattern& p, int row, int channel, int note, std::uint8_t sample, std::uint8_t effect = 0,
          std::uint8_t param = 0) {
  p[row][channel] = {sample, note, effect, param};
}
void Effect(Pattern& p, int row, int channel, std::uint8_t effect, std::uint8_t param) {
  p[row][channel].effect = effect;
  p[row][channel].param = param;
}

// A chord: the bass root (bass tuning, note 24 = C3), the pad and its root (note 24 = C4) and the
// arpeggio's base note (note 24 = C5) with its two steps (third, fifth).
struct Chord {
  int bass;
  bool major;
  int pad;
  int arp;
};
constexpr Chord Am{21, false, 21, 21}, F{17, true, 17, 17}, C{12, true, 24, 24},
    G{19, true, 19, 19}, Em{16, false, 16, 16}, E{16, true, 16, 16}, Dm{14, false, 14, 14};

// One bar of drums, a character a row: K kick, S snare, s ghost snare, H hat, h soft hat,
// O open hat, C crash on a kick, T t u toms high to low (each falling in pitch), . nothing.
void Drums(Pattern& p, int bar, std::string_view steps) {
  for (int i = 0; i < 16; ++i) {
    const int row = bar * 16 + i;
    switch (steps[i]) {
      case 'K':
        Note(p, row, kDrums, 24, kKick);
        break;
      case 'S':
        Note(p, row, kDrums, 24, kSnare);
        break;
      case 's':
        Note(p, row, kDrums, 24, kSnare, kSetVolume, 0x1C);
        break;
      case 'H':
        Note(p, row, kDrums, 35, kClosedHat);
        break;
      case 'h':
        Note(p, row, kDrums, 35, kClosedHat, kSetVolume, 0x16);
        break;
      case 'O':
        Note(p, row, kDrums, 35, kOpenHat);
        break;
      case 'C':
        Note(p, row, kDrums, 35, kCrash);
        break;
      case 'T':
        Note(p, row, kDrums, 28, kTom, kPortaDown, 0x05);
        break;
      case 't':
        Note(p, row, kDrums, 24, kTom, kPortaDown, 0x06);
        break;
      case 'u':
        Note(p, row, kDrums, 20, kTom, kPortaDown, 0x08);
        break;
      default:
        break;
    }
  }
}

// One bar of bass: R root, O octave, F fifth, - silence (volume 0), . hold, U root rising into
// the next bar (portamento up), G the root reached by tone portamento from the note before.
void Bass(Pattern& p, int bar, const Chord& chord, std::string_view steps) {
  for (int i = 0; i < 16; ++i) {
    const int row = bar * 16 + i;
    switch (steps[i]) {
      case 'R':
        Note(p, row, kBass, chord.bass, kBassSample);
        break;
      case 'O':
        Note(p, row, kBass, chord.bass + 12, kBassSample);
        break;
      case 'F':
        Note(p, row, kBass, chord.bass + 7, kBassSample);
        break;
      case '-':
        Effect(p, row, kBass, kSetVolume, 0);
        break;
      case 'U':
        Note(p, row, kBass, chord.bass, kBassSample, kPortaUp, 0x02);
        break;
      case 'u':
        Effect(p, row, kBass, kPortaUp, 0x02);
        break;
      case 'G':
        Note(p, row, kBass, chord.bass, kBassSample, kTonePorta, 0x06);
        break;
      case 'g':
        Effect(p, row, kBass, kTonePorta, 0x00);
        break;
      default:
        break;
    }
  }
}

enum class PadShape { kHold, kSwellIn, kFadeOut, kBreathe };

// One bar of the pad chord on the harmony channel.
void Pad(Pattern& p, int bar, const Chord& chord, PadShape shape) {
  const int row = bar * 16;
  Note(p, row, kHarmony, chord.pad, chord.major ? kPadMajor : kPadMinor);
  switch (shape) {
    case PadShape::kHold:
      break;
    case PadShape::kSwellIn:
      // From near silence up to full over the first half of the bar.
      Effect(p, row, kHarmony, kSetVolume, 0x04);
      for (int i = 1; i <= 6; ++i) Effect(p, row + i, kHarmony, kVolumeSlide, 0x10);
      break;
    case PadShape::kFadeOut:
      for (int i = 4; i < 16; ++i) Effect(p, row + i, kHarmony, kVolumeSlide, 0x01);
      break;
    case PadShape::kBreathe:
      // Eases off before the next chord, so the change does not click.
      Effect(p, row + 14, kHarmony, kVolumeSlide, 0x03);
      Effect(p, row + 15, kHarmony, kVolumeSlide, 0x03);
      break;
  }
}

// One bar of plucked arpeggios: x a pluck, . the arpeggio running on; the chord's steps cycle every
// tick. (The player caps arpeggio notes at 35, so the base note stays at 28 or below.)
void Arps(Pattern& p, int bar, const Chord& chord, std::string_view steps) {
  const std::uint8_t param = chord.major ? 0x47 : 0x37;
  for (int i = 0; i < 16; ++i) {
    const int row = bar * 16 + i;
    if (steps[i] == 'x') Note(p, row, kHarmony, chord.arp, kPluck, kArpeggio, param);
    if (steps[i] == '.') Effect(p, row, kHarmony, kArpeggio, param);
  }
}

// A melody note: its name ("A4", "G#5", "-" for a rest), its length in rows and its playing:
// v vibrato from the third row, w a wider vibrato, g slide into it by tone portamento, f fade out
// over the second half, d fall away in pitch on the last two rows, e an echo on the last two rows.
struct MelodyNote {
  std::string_view name;
  int rows;
  std::string_view play = "";
};

int LeadNote(std::string_view name) {
  // The lead is tuned so that note 24 is C5: note 12 + semitone for octave 4.
  constexpr int kSemitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  int semitone = kSemitones[name[0] - 'A'];
  std::size_t i = 1;
  if (name[i] == '#') {
    ++semitone;
    ++i;
  }
  return 12 * (name[i] - '4') + 12 + semitone;
}

int Melody(Pattern& p, int row, std::initializer_list<MelodyNote> notes) {
  for (const MelodyNote& n : notes) {
    const auto has = [&](char c) { return n.play.find(c) != std::string_view::npos; };
    if (n.name == "-") {
      Effect(p, row, kLead, kSetVolume, 0);
      row += n.rows;
      continue;
    }
    const int note = LeadNote(n.name);
    int from = 1;
    if (has('g')) {
      Note(p, row, kLead, note, kLeadSample, kTonePorta, 0x0C);
      if (n.rows > 1) Effect(p, row + 1, kLead, kTonePorta, 0x00);
      from = 2;
    } else {
      Note(p, row, kLead, note, kLeadSample);
    }
    for (int i = std::max(from, 2); i < n.rows; ++i) {
      if (has('v')) Effect(p, row + i, kLead, kVibrato, 0x62);
      if (has('w')) Effect(p, row + i, kLead, kVibrato, 0x53);
    }
    if (has('f'))
      for (int i = n.rows / 2; i < n.rows; ++i) Effect(p, row + i, kLead, kVolumeSlide, 0x02);
    if (has('d'))
      for (int i = n.rows - 2; i < n.rows; ++i) Effect(p, row + i, kLead, kPortaDown, 0x03);
    if (has('e') && n.rows >= 4)
      Note(p, row + n.rows - 2, kLead, note, kLeadSample, kSetVolume, 0x14);
    row += n.rows;
  }
  return row;
}

constexpr std::string_view kBeat = "K.H.S.H.K.H.S.Hh";
constexpr std::string_view kBeatB = "K.H.S.HKK.H.S.HO";
constexpr std::string_view kBeatFill = "K.H.S.HKS.sSTtuu";
constexpr std::string_view kBeatCrash = "C.H.S.H.K.H.S.Hh";
constexpr std::string_view kBassVerse = "R.-R.-R-R.-R.-O-";
constexpr std::string_view kBassChorus = "R-O-R-O-R-O-R-O-";
constexpr std::string_view kArpSteps = "x..x..x.x..x..x.";

// The four bars of a verse over Am F C G.
void Verse(Pattern& p, bool arps, bool fill) {
  const Chord chords[4] = {Am, F, C, G};
  for (int bar = 0; bar < 4; ++bar) {
    Drums(p, bar, bar == 0 ? kBeatCrash : bar == 3 ? (fill ? kBeatFill : kBeatB) : kBeat);
    Bass(p, bar, chords[bar], bar == 3 ? "R.-R.-R-R.-R.Uuu" : kBassVerse);
    if (arps)
      Arps(p, bar, chords[bar], kArpSteps);
    else
      Pad(p, bar, chords[bar], PadShape::kBreathe);
  }
}

void Chorus(Pattern& p, const Chord (&chords)[4], bool fill) {
  for (int bar = 0; bar < 4; ++bar) {
    Drums(p, bar, bar == 0 ? kBeatCrash : bar == 3 && fill ? kBeatFill : kBeatB);
    Bass(p, bar, chords[bar], kBassChorus);
    Pad(p, bar, chords[bar], PadShape::kBreathe);
  }
}

std::vector<Pattern> ComposePatterns() {
  std::vector<Pattern> patterns;

  // 0: intro. The pads swell in, the bass joins in the third bar, the hats and a snare roll
  // build up in the fourth. Speed and panning are set here, where the song starts again.
  {
    Pattern p{};
    Effect(p, 0, kDrums, kExtended, 0x87);
    Effect(p, 0, kBass, kExtended, 0x88);
    Effect(p, 0, kLead, kExtended, 0x8A);
    Pad(p, 0, Am, PadShape::kSwellIn);
    Effect(p, 1, kDrums, kSetSpeed, 0x06);
    Pad(p, 1, F, PadShape::kBreathe);
    Pad(p, 2, C, PadShape::kBreathe);
    Pad(p, 3, G, PadShape::kHold);
    Note(p, 32, kBass, C.bass, kBassSample);
    Note(p, 40, kBass, C.bass + 7, kBassSample);
    Note(p, 48, kBass, G.bass, kBassSample);
    Bass(p, 3, G, "R.......R.-R-Uuu");
    const std::uint8_t hatVolumes[8] = {0x08, 0x0C, 0x10, 0x14, 0x18, 0x1C, 0x20, 0x24};
    for (int i = 0; i < 8; ++i)
      Note(p, 32 + i * 2, kDrums, 35, kClosedHat, kSetVolume, hatVolumes[i]);
    for (int i = 0; i < 8; ++i)
      Note(p, 48 + i, kDrums, 24, kSnare, kSetVolume, static_cast<std::uint8_t>(0x10 + i * 4));
    for (int i = 0; i < 8; ++i)
      Note(p, 56 + i, kDrums, 24, kSnare, kSetVolume, static_cast<std::uint8_t>(0x30 + i * 2));
    // The lead announces itself with one long rising note.
    Melody(p, 48, {{"E4", 4}, {"E5", 12, "gwf"}});
    patterns.push_back(p);
  }
  // 1: verse with pads.
  {
    Pattern p{};
    Verse(p, false, false);
    patterns.push_back(p);
  }
  // 2: verse with arpeggios, and a lead motif.
  {
    Pattern p{};
    Verse(p, true, true);
    Melody(p, 0,
           {{"A4", 2},
            {"C5", 2},
            {"E5", 4, "v"},
            {"D5", 2},
            {"C5", 2},
            {"B4", 2},
            {"C5", 2},
            {"A4", 8, "v"},
            {"G4", 4},
            {"F4", 4},
            {"G4", 4},
            {"C5", 4},
            {"E5", 6, "v"},
            {"D5", 2},
            {"D5", 10, "vd"},
            {"-", 2},
            {"B4", 2},
            {"C5", 2}});
    patterns.push_back(p);
  }
  // 3: chorus over F G Em Am.
  {
    Pattern p{};
    Chorus(p, {F, G, Em, Am}, false);
    Melody(p, 0,
           {{"E5", 6, "v"},
            {"D5", 2},
            {"C5", 4},
            {"A4", 4},
            {"B4", 4},
            {"C5", 2},
            {"D5", 6, "v"},
            {"B4", 2},
            {"G4", 2},
            {"E5", 6, "gv"},
            {"D5", 2},
            {"E5", 4},
            {"G5", 2},
            {"F5", 2},
            {"E5", 12, "ve"},
            {"-", 4}});
    patterns.push_back(p);
  }
  // 4: chorus over F G C E, into the break.
  {
    Pattern p{};
    Chorus(p, {F, G, C, E}, true);
    Melody(p, 0,
           {{"C5", 2},
            {"D5", 2},
            {"E5", 4, "v"},
            {"F5", 4, "v"},
            {"E5", 2},
            {"D5", 2},
            {"D5", 6, "v"},
            {"B4", 2},
            {"G4", 4},
            {"D5", 4},
            {"E5", 4},
            {"G5", 4, "v"},
            {"E5", 2},
            {"C5", 2},
            {"E5", 4},
            {"B4", 8, "w"},
            {"G#4", 4},
            {"B4", 2},
            {"D5", 2}});
    patterns.push_back(p);
  }
  // 5: the break, at half speed for 32 rows, ended early by a pattern break: Dm Am Dm E, long
  // notes sliding into each other.
  {
    Pattern p{};
    Note(p, 0, kDrums, 35, kCrash, kSetSpeed, 0x0C);
    const Chord chords[4] = {Dm, Am, Dm, E};
    for (int bar = 0; bar < 4; ++bar) {
      const int row = bar * 8;
      if (bar > 0) Note(p, row, kDrums, 24, kKick);
      Note(p, row + 4, kDrums, 24, kSnare);
      Note(p, row, kHarmony, chords[bar].pad, chords[bar].major ? kPadMajor : kPadMinor);
      Effect(p, row + 7, kHarmony, kVolumeSlide, 0x02);
      if (bar == 0) {
        Note(p, row, kBass, chords[bar].bass, kBassSample);
      } else {
        Note(p, row, kBass, chords[bar].bass, kBassSample, kTonePorta, 0x04);
        Effect(p, row + 1, kBass, kTonePorta, 0x00);
      }
    }
    Note(p, 28, kDrums, 28, kTom, kPortaDown, 0x04);
    Note(p, 29, kDrums, 24, kTom, kPortaDown, 0x05);
    Note(p, 30, kDrums, 20, kTom, kPortaDown, 0x06);
    Note(p, 31, kDrums, 20, kTom, kPortaDown, 0x06);
    Melody(p, 0,
           {{"F5", 4, "w"},
            {"E5", 2},
            {"D5", 2},
            {"E5", 6, "w"},
            {"C5", 2},
            {"D5", 2},
            {"F5", 2, "g"},
            {"A5", 4, "w"},
            {"G#5", 4, "w"},
            {"E5", 2, "g"},
            {"B4", 2}});
    Effect(p, 31, kBass, kPatternBreak, 0x00);
    patterns.push_back(p);
  }
  // 6: second verse, back at speed 6, with the arpeggios and a new lead line.
  {
    Pattern p{};
    Verse(p, true, true);
    Effect(p, 0, kDrums, kSetSpeed, 0x06);
    Melody(p, 0,
           {{"E5", 4, "v"},
            {"A5", 4, "v"},
            {"G5", 2},
            {"E5", 2},
            {"D5", 2},
            {"E5", 2},
            {"C5", 8, "v"},
            {"A4", 4},
            {"C5", 4},
            {"E5", 4},
            {"G5", 4},
            {"A5", 4, "v"},
            {"G5", 4},
            {"D5", 12, "wd"},
            {"-", 4}});
    patterns.push_back(p);
  }
  // 7: outro over Am F G Am: the drums thin out, the pad fades, the speed drops row by row to
  // the end, and the song starts again from the intro.
  {
    Pattern p{};
    const Chord chords[4] = {Am, F, G, Am};
    Drums(p, 0, kBeatCrash);
    Drums(p, 1, kBeat);
    Drums(p, 2, "K.......K.......");
    Drums(p, 3, "C...............");
    for (int bar = 0; bar < 4; ++bar) {
      Bass(p, bar, chords[bar],
           bar < 2    ? kBassVerse
           : bar == 2 ? "R.......R......."
                      : "R.......-.......");
      Pad(p, bar, chords[bar], bar == 3 ? PadShape::kFadeOut : PadShape::kBreathe);
    }
    Melody(p, 0,
           {{"E5", 8, "v"},
            {"C5", 4},
            {"A4", 4},
            {"C5", 8, "v"},
            {"A4", 4},
            {"F4", 4},
            {"G4", 4},
            {"B4", 4},
            {"D5", 8, "v"},
            {"A4", 16, "wf"}});
    Effect(p, 52, kDrums, kSetSpeed, 0x07);
    Effect(p, 56, kDrums, kSetSpeed, 0x08);
    Effect(p, 60, kDrums, kSetSpeed, 0x0A);
    Effect(p, 62, kDrums, kSetSpeed, 0x0C);
    patterns.push_back(p);
  }
  return patterns;
}

void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  out[at] = static_cast<std::uint8_t>(value >> 8);
  out[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

std::vector<std::uint8_t> ComposeModule() {
  const std::vector<SampleData> samples = {
      MakeKick(), MakeSnare(), MakeClosedHat(), MakeOpenHat(), MakeCrash(), MakeTom(),
      MakeBass(), MakeLead(),  MakePad(false),  MakePad(true), MakePluck()};
  const std::vector<Pattern> patterns = ComposePatterns();
  // Intro, verse, verse, chorus, chorus, break, verse, chorus, chorus, outro.
  const std::vector<std::uint8_t> order = {0, 1, 2, 3, 4, 5, 6, 3, 4, 7};

  std::vector<std::uint8_t> file(1084, 0);
  constexpr std::string_view kTitle = "frostbyte";
  std::copy(kTitle.begin(), kTitle.end(), file.begin());
  for (std::size_t s = 0; s < 31; ++s) {
    const std::size_t at = 20 + 30 * s;
    if (s >= samples.size()) {
      Put16(file, at + 28, 1);  // an empty sample: no loop
      continue;
    }
    const SampleData& sample = samples[s];
    std::copy(sample.name.begin(), sample.name.end(), file.begin() + static_cast<long>(at));
    Put16(file, at + 22, static_cast<std::uint32_t>(sample.bytes.size() / 2));
    file[at + 24] = 0;  // finetune
    file[at + 25] = sample.volume;
    Put16(file, at + 26, sample.loopStart / 2);
    Put16(file, at + 28, sample.loopLength == 0 ? 1 : sample.loopLength / 2);
  }
  file[950] = static_cast<std::uint8_t>(order.size());
  file[951] = 0x7F;
  std::copy(order.begin(), order.end(), file.begin() + 952);
  file[1080] = 'M';
  file[1081] = '.';
  file[1082] = 'K';
  file[1083] = '.';
  for (const Pattern& p : patterns)
    for (const auto& row : p)
      for (const Cell& cell : row) {
        const std::uint16_t period = cell.note >= 0 ? CellPeriod(cell.note) : 0;
        file.push_back(static_cast<std::uint8_t>((cell.sample & 0xF0) | (period >> 8)));
        file.push_back(static_cast<std::uint8_t>(period & 0xFF));
        file.push_back(static_cast<std::uint8_t>(((cell.sample & 0x0F) << 4) | cell.effect));
        file.push_back(cell.param);
      }
  for (const SampleData& s : samples)
    for (std::int8_t b : s.bytes) file.push_back(static_cast<std::uint8_t>(b));
  return file;
}

}  // namespace qex::assets
