#pragma once
// The player's lookup tables. Two are computed by the loader (period to GF1 frequency control,
// tempo to timer divisor), so that the timer interrupt never divides; the others are constant:
// period to note, note to period, channel volume to GF1 volume, and the vibrato/tremolo sine.
//
// Filled on the intro thread before the timer hook is installed; read only in the timer context.
#include <array>
#include <cstddef>
#include <cstdint>

#include "player/play_rules.h"

namespace qex {

inline constexpr std::uint16_t kFrequencyFirstPeriod = 110;
inline constexpr std::uint16_t kFrequencyLastPeriod = 880;
inline constexpr std::uint8_t kFirstTempo = 32;

struct PlayerTablesState {
  // FrequencyTable[i]: the frequency control value that plays Amiga period i (110 to 880; 0
  // elsewhere) at the rate of the active voices in force, FrequencyControlOf(i, voices).
  std::array<std::uint16_t, kFrequencyLastPeriod + 1> frequencyTable{};
  // TempoDivisorTable[t] for tempos 32 to 255: the timer divisor for 2t/5 ticks a second.
  // Kept from the original: tempos 32 to 45 would need more than 65,535 and all get 65,535, so
  // they play alike at about 18.2 ticks a second.
  std::array<std::uint16_t, 256> tempoDivisorTable{};
};
extern PlayerTablesState PlayerTables;

inline constexpr std::uint8_t kIntroActiveVoices = 14;  // the chip's 44,100 Hz

// For periods at `activeVoices` (14 to 32), which the GF1 runs at 617,400 / activeVoices frames
// a second.
void FillFrequencyTable(std::uint8_t activeVoices = kIntroActiveVoices);
void FillTempoDivisorTable();

// The frequency control value FrequencyTable holds for a period, 0 outside 110 to 880.
// Kept from the original: at 14 voices (44,100 Hz) it is floor(82,170 / period) (82,170 =
// 1,561,230 / 19), whose clock is 0.23 % below the Amiga's and whose floor makes the lowest notes
// up to 2 % flat. Safe deviation: at the other counts, which the intro never runs, the voice steps
// period's Amiga rate (PAL clock 3,546,895 Hz / period) at the chip's 617,400 / N frames a second,
// rounded to the nearest step: the chip ignores bit 0, so the value is twice the step in 1/512
// samples per frame. That keeps every note from C-2 up within 0.5 % (the lowest octave, with its
// coarse steps, within 0.9 %).
constexpr std::uint16_t FrequencyControlOf(std::uint32_t period,
                                           std::uint32_t activeVoices = kIntroActiveVoices) {
  if (period < kFrequencyFirstPeriod || period > kFrequencyLastPeriod) return 0;
  if (activeVoices == kIntroActiveVoices) return static_cast<std::uint16_t>(82'170 / period);
  return PalFrequencyControl(period, activeVoices);
}

// FrequencyTable's value for any period. Kept from the original: 0 for every period outside 110
// to 880, which stops the voice's advance through its sample; only a tone portamento towards such
// a target reaches one. Safe deviation: a period beyond the table's last entry gives 0 as well,
// instead of reading past the table.
inline std::uint16_t FrequencyOf(std::uint16_t period) {
  return period <= kFrequencyLastPeriod ? PlayerTables.frequencyTable[period] : 0;
}

// ProTracker's finetune-0 periods over five octaves, C-0 (1712) to B-4 (56), ended by a 0.
// The player holds its note periods one octave lower than it plays them and halves each entry
// when it reads it (see NotePeriods).
inline constexpr std::array<std::uint16_t, 61> kFiveOctavePeriods = {
    1712, 1616, 1525, 1440, 1357, 1281, 1209, 1141, 1077, 1017, 961, 907,  //
    856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480, 453,  //
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240, 226,  //
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120, 113,  //
    107,  101,  95,   90,   85,   80,   75,   71,   67,   63,   60,  56,   //
    0};

inline constexpr std::size_t kNoteCount = 36;  // C-1 to B-3
inline constexpr std::uint16_t kLastMappedPeriod = 875;

// NotePeriods[n]: the playing period of note n, entry n of the five-octave table shifted right
// by one bit. Kept from the original: it is ProTracker's period except for notes 28, 31 and 32,
// where the halving of the odd entries 339, 285 and 269 gives 169, 142 and 134 (ProTracker: 170,
// 143, 135).
inline constexpr std::array<std::uint16_t, kNoteCount> NotePeriods = [] {
  std::array<std::uint16_t, kNoteCount> periods{};
  for (std::size_t n = 0; n < kNoteCount; ++n)
    periods[n] = static_cast<std::uint16_t>(kFiveOctavePeriods[n] >> 1);
  return periods;
}();

// NoteMap[p] for periods 0 to 875: the largest note n whose ProTracker period (finetune 0,
// C-1 = 856 .. B-3 = 113) is at least p, and 0 above 856; one index replaces any search.
// Kept from the original: a note plays the table period of its note, not the cell's own period,
// and a period between two notes goes to the lower note (the larger period); ProTracker plays
// the cell's period and, for its effects, takes the note at or below it (the higher note).
inline constexpr std::array<std::uint8_t, kLastMappedPeriod + 1> NoteMap = [] {
  std::array<std::uint8_t, kLastMappedPeriod + 1> map{};
  for (std::size_t p = 0; p <= kLastMappedPeriod; ++p) {
    std::uint8_t note = 0;
    for (std::size_t n = 0; n < kNoteCount; ++n)
      if (kFiveOctavePeriods[n + 12] >= p) note = static_cast<std::uint8_t>(n);
    map[p] = note;
  }
  return map;
}();

// The note of any 16-bit period. Safe deviation: periods above 875 lie outside NoteMap; they
// count as 875, that is as note C-1 like every period above 856.
inline std::uint8_t NoteOf(std::uint16_t period) {
  return NoteMap[period <= kLastMappedPeriod ? period : kLastMappedPeriod];
}

// NotePeriods[NoteMap[cell period]]: the playing period 113..856 of a cell's period. A period
// above 875 plays like 875, that is C-1 (856).
inline std::uint16_t LookupNotePeriod(std::uint16_t cellPeriod) {
  return NotePeriods[NoteOf(cellPeriod)];
}

// VolumeCurve[v]: the GF1 volume (the card's logarithmic volume in the top 12 bits) of channel
// volume v. Kept from the original: entry 0 is a near-silent level, not 0, so a cut or a slide
// to 0 ramps down to it rather than to silence; entries 63 and 64 are equal.
inline constexpr std::array<std::uint16_t, 65> VolumeCurve = {
    0x4E20, 0x98D0, 0xA1A0, 0xA6A0, 0xABA0, 0xB010, 0xB280, 0xB4A0,  //
    0xB700, 0xB930, 0xBB50, 0xBD90, 0xBFB0, 0xC0D0, 0xC1E0, 0xC300,  //
    0xC3F0, 0xC500, 0xC610, 0xC6F0, 0xC7E0, 0xC8E0, 0xC9E0, 0xCAF0,  //
    0xCBC0, 0xCCE0, 0xCDC0, 0xCEB0, 0xCFA0, 0xD040, 0xD0C0, 0xD150,  //
    0xD1A0, 0xD230, 0xD2C0, 0xD320, 0xD380, 0xD410, 0xD480, 0xD4E0,  //
    0xD550, 0xD5C0, 0xD630, 0xD6A0, 0xD720, 0xD790, 0xD810, 0xD890,  //
    0xD900, 0xD990, 0xD9D0, 0xDA50, 0xDAD0, 0xDB20, 0xDBB0, 0xDBF0,  //
    0xDC80, 0xDCD0, 0xDD60, 0xDDB0, 0xDE40, 0xDE90, 0xDF30, 0xDF80,  //
    0xDF80};

// SineTable[i] = round(255 x sin(pi x i / 32)): one half-wave of the vibrato and tremolo; the
// sign comes from bit 7 of the phase.
inline constexpr std::array<std::uint8_t, 32> SineTable = {
    0,   25,  50,  74,  98,  120, 142, 162, 180, 197, 212, 225, 236, 244, 250, 254,
    255, 254, 250, 244, 236, 225, 212, 197, 180, 162, 142, 120, 98,  74,  50,  25};

}  // namespace qex
