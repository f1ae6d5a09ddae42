#pragma once
// The rules a module is played by. The intro plays its own song by its own player's rules, which
// are right for that song and are what it always plays by; gusplay can play any module by
// ProTracker 2.3's rules instead, as libopenmpt and libxmp emulate them. Each rule where the two
// differ is one named choice in PlayRules, consulted at the one place where it acts; the first
// value of every choice is the intro's.
//
// Set on the intro thread before StartPlayback (ResetPlayerState puts the intro's rules back);
// read in the timer context.
#include <array>
#include <cstdint>

namespace qex {

// How a note's period and every period after it become the voice's pitch.
enum class PitchRule : std::uint8_t {
  // The note of the cell's period (NoteMap), played at its NotePeriods period through
  // FrequencyTable (44,100 Hz output); the samples' finetune is not used.
  kIntroFrequencyTable,
  // The period of the cell's note in the finetune table of the channel's finetune, played at
  // 3,546,895 Hz / period (the PAL Amiga's clock) for the card's output rate in force.
  kFinetunedPalClock,
};

// How Dxx reads its row.
enum class BreakRowRule : std::uint8_t {
  kBinary,   // D10 is row 16; 64 and more move on to row 0 of the position after the target
  kDecimal,  // D10 is row 10: two decimal digits; a row past 63 is row 0
};

// How Bxx and Dxx of one row decide where the next row is read.
enum class OrderJumpRule : std::uint8_t {
  // Each acts in channel order as it is read: only the first Dxx counts, a Dxx after a Bxx moves
  // on from the Bxx's position, and a Bxx past the song length plays that order entry.
  kIntroInChannelOrder,
  // Gathered over the row and taken after it: a Bxx sets the position (and row 0), a later Dxx
  // the row, the last of each counting; a position at or past the song length is position 0.
  kProTrackerAfterTheRow,
};

// E6x.
enum class PatternLoopRule : std::uint8_t {
  kIgnored,
  // E60 marks the channel's loop start (the row it is on), E6x plays from there x more times;
  // each channel keeps its own start and count, kept across patterns as ProTracker does.
  kPerChannelLoop,
};

// Which ticks of a row the continuous effects act on, and how E9x, ECx and EDx count.
enum class RowTickRule : std::uint8_t {
  // On every tick, the row tick included (S steps a row at speed S); the counters are
  // decremented before their test, so a count of y fires on the y-th tick, the row tick first.
  kEffectsOnEveryTick,
  // The row tick sets up and only the S - 1 ticks after it step (a delayed row's repeats step on
  // all their ticks); the counters compare the tick within the row, 0 being the row tick: EC0
  // cuts at once, ED0 plays at once, E9x retriggers on every tick that x divides.
  kEffectsAfterRowTick,
};

// Fxx with xx of 32 and more.
enum class TempoRule : std::uint8_t {
  // TempoDivisorTable's divisor (tempos 32 to 45 all tick at the timer's slowest rate, 18.2 a
  // second), programmed at once: the tick that set it already lasts the new time.
  kIntroDivisorAtOnce,
  // 2.5 s / tempo a tick exactly, from the tick after the one that set it; below tempo 46 the
  // timer runs at twice the rate and every second interrupt is a player tick.
  kExactFromNextTick,
};

// 9xx.
enum class SampleOffsetRule : std::uint8_t {
  kIntroNoMemory,  // 900 starts at the sample's start
  kRemembered,     // 900 uses the channel's last offset again
};

// A cell with a sample number and no note.
enum class LoneSampleRule : std::uint8_t {
  // The sample's volume (unless Cxx) is ramped to as if the voice were silent, and 3xx or 5xy in
  // the cell does nothing.
  kRampFromSilence,
  // The sample's volume is ramped to from the voice's present volume, and 3xx or 5xy go on
  // sliding towards the last target.
  kFromPresentVolume,
};

// The volume slide of Axy, 5xy and 6xy, and Cxx above 64.
enum class VolumeCommandRule : std::uint8_t {
  kIntroBothNibbles,  // volume + x - y in one step; Cxx above 64 is silence
  kUpFirst,           // up by x when x is not 0, otherwise down by y; Cxx above 64 is 64
};

// Vibrato (4xy, 6xy, E4x), tremolo (7xy, E7x) and arpeggio (0xy).
enum class ModulationRule : std::uint8_t {
  // 6xy swings the other way from 4xy; the tremolo is half ProTracker's depth and goes down
  // first; E4x and E7x do nothing; the phases are never reset; the arpeggio steps on from where
  // it last stopped, from the note of the cell's period, and leaves the period at its last note.
  kIntroWaves,
  // 6xy goes on with 4xy's vibrato; the tremolo is (wave x depth) >> 6 and goes up first; E4x
  // and E7x choose sine, ramp or square; a new note starts both phases at 0 (unless E4x or E7x
  // said otherwise); the arpeggio plays the note, +x and +y by the tick in the row
  // modulo 3, from the channel's period in its finetune table, and leaves the period as it was;
  // each row tick plays the channel's own period and volume again.
  kProTracker,
};

// How a channel volume 0..64 becomes the voice's volume.
enum class VolumeRule : std::uint8_t {
  // VolumeCurve's GF1 volume, reached through the card's volume ramp at the rate card bring-up
  // set, which stops up to one ramp step (63 of the 12-bit volume's units) short of it.
  kIntroCurveRamp,
  // volume / 64 of full gain, written at once as Paula takes a new volume (LinearVolumes).
  kLinearAtOnce,
};

// The row times EEx holds a row for.
enum class PatternDelayRule : std::uint8_t {
  kHoldsTheRow,  // only the continuous effects go on
  // Each repeat of the row plays its fine slides (E1x, E2x, EAx, EBx) again, as ProTracker's
  // row-tick effects run again on every repeat.
  kRepeatsFineSlides,
};

// A 15-sample (Soundtracker) module.
enum class SoundtrackerRule : std::uint8_t {
  kAsAnyModule,
  // As the Soundtrackers play it, by libopenmpt's reading: the header byte after the song length
  // sets the tempo (a tick of (240 - b) x 122 clocks of the Amiga's 709,379 Hz timer; 0 and 120
  // are the usual 125 BPM), Fxx sets the speed to x's low nibble (0 changes nothing), Dxx breaks
  // to row 0, and Exy does nothing.
  kSoundtrackers,
};

struct PlayRules {
  PitchRule pitch = PitchRule::kIntroFrequencyTable;
  BreakRowRule breakRow = BreakRowRule::kBinary;
  OrderJumpRule orderJump = OrderJumpRule::kIntroInChannelOrder;
  PatternLoopRule patternLoop = PatternLoopRule::kIgnored;
  RowTickRule rowTick = RowTickRule::kEffectsOnEveryTick;
  TempoRule tempo = TempoRule::kIntroDivisorAtOnce;
  SampleOffsetRule sampleOffset = SampleOffsetRule::kIntroNoMemory;
  LoneSampleRule loneSample = LoneSampleRule::kRampFromSilence;
  VolumeRule volume = VolumeRule::kIntroCurveRamp;
  VolumeCommandRule volumeCommand = VolumeCommandRule::kIntroBothNibbles;
  ModulationRule modulation = ModulationRule::kIntroWaves;
  SoundtrackerRule soundtracker = SoundtrackerRule::kAsAnyModule;
  PatternDelayRule patternDelay = PatternDelayRule::kHoldsTheRow;
  friend bool operator==(const PlayRules&, const PlayRules&) = default;
};

inline constexpr PlayRules kIntroRules{};
inline constexpr PlayRules kProTrackerRules{
    .pitch = PitchRule::kFinetunedPalClock,
    .breakRow = BreakRowRule::kDecimal,
    .orderJump = OrderJumpRule::kProTrackerAfterTheRow,
    .patternLoop = PatternLoopRule::kPerChannelLoop,
    .rowTick = RowTickRule::kEffectsAfterRowTick,
    .tempo = TempoRule::kExactFromNextTick,
    .sampleOffset = SampleOffsetRule::kRemembered,
    .loneSample = LoneSampleRule::kFromPresentVolume,
    .volume = VolumeRule::kLinearAtOnce,
    .volumeCommand = VolumeCommandRule::kUpFirst,
    .modulation = ModulationRule::kProTracker,
    .soundtracker = SoundtrackerRule::kSoundtrackers,
    .patternDelay = PatternDelayRule::kRepeatsFineSlides,
};

// The rules in force.
extern PlayRules Rules;

// The PAL Amiga's period clock: a period p plays 3,546,895 / p samples a second.
inline constexpr std::uint32_t kPalPeriodClockHz = 3'546'895;

// The GF1's frequency control that plays `period` at the PAL clock when the card runs
// `activeVoices` voices (output rate 617,400 / activeVoices Hz): twice the step in 1/512 samples
// a frame (the chip ignores bit 0), rounded to the nearest; 0 for period 0. Every frequency at
// the PAL clock is computed here, for the rate in force.
constexpr std::uint16_t PalFrequencyControl(std::uint32_t period, std::uint32_t activeVoices) {
  if (period == 0) return 0;
  constexpr std::uint64_t kSlotsPerSecond = 617'400;  // the GF1's voice slots: rate = this / N
  constexpr std::uint64_t kLargestStep = 0x7FFF;      // bits 15-1
  const std::uint64_t numerator = std::uint64_t{kPalPeriodClockHz} * 512 * activeVoices;
  const std::uint64_t denominator = kSlotsPerSecond * period;
  const std::uint64_t step = (numerator + denominator / 2) / denominator;
  return static_cast<std::uint16_t>((step < kLargestStep ? step : kLargestStep) << 1);
}

// LinearVolumes[v]: the GF1 volume (12 bits in the top of 16) whose gain is nearest to v / 64 of
// the gain of the intro's full volume (0xDF80), by the chip's curve (256 + m) x 2^e for
// exponent e (bits 11-8) and mantissa m (bits 7-0); 0 for volume 0.
inline constexpr std::array<std::uint16_t, 65> LinearVolumes = [] {
  constexpr std::uint64_t kFullGain = std::uint64_t{256 + 0xF8} << 0xD;  // of 0xDF8
  std::array<std::uint16_t, 65> volumes{};
  for (std::uint64_t v = 1; v <= 64; ++v) {
    const std::uint64_t want = kFullGain * v;  // the gain wanted, x 64
    std::uint64_t e = 0;
    while ((std::uint64_t{512} << e) * 64 <= want) ++e;
    const std::uint64_t unit = (std::uint64_t{1} << e) * 64;
    std::uint64_t m = (want + unit / 2) / unit;  // 256 + mantissa, rounded to the nearest
    if (m == 512) {
      m = 256;
      ++e;
    }
    volumes[static_cast<std::size_t>(v)] = static_cast<std::uint16_t>(((e << 8) | (m - 256)) << 4);
  }
  return volumes;
}();

// ProTracker's period tables: [finetune][note] for the notes C-1 to B-3, finetune 0 to 7 and then
// -8 to -1 (a sample header's finetune nibble as it is stored).
inline constexpr std::size_t kFinetunes = 16;
extern const std::array<std::array<std::uint16_t, 36>, kFinetunes> kFinetunedPeriods;

// A finetune of -8 to 7 as the index of its table (the header's nibble: 8 to 15 for -8 to -1).
constexpr std::uint8_t FinetuneIndex(std::int8_t finetune) {
  return static_cast<std::uint8_t>(finetune) & 0x0F;
}

// ProTracker's note of a period in the table of a finetune (0 to 15): the first note, from C-1
// up, whose period is at or below it (a period below B-3's counts as B-3).
std::uint8_t FinetunedNoteOf(std::uint16_t period, std::uint8_t finetune);

// ProTracker's note of a period: the first note, from C-1 up, whose finetune-0 period is at or
// below it (a period below B-3's counts as B-3).
std::uint8_t ProTrackerNoteOf(std::uint16_t period);

// The PC timer clocks of a Soundtracker tick for the header byte after the song length, 0 for
// the usual 125 BPM (bytes 0 and 120). Safe deviation: bytes past 238, whose ticks no
// Soundtracker timer counts, are the usual 125 BPM too.
std::uint32_t SoundtrackerTickTimerClocks(std::uint8_t tempoByte);

// The tempo (BPM, rounded) whose tick lasts `clocks` timer clocks: 2.5 s x 1,193,180 Hz / clocks.
std::uint8_t TempoOfTimerClocks(std::uint32_t clocks);

// ProTracker's tempo as a timer divisor: 2.5 s / tempo in timer clocks (1,193,180 Hz), rounded.
// Above 65,535 the caller runs the timer at a multiple of the tick rate (TimerInterruptsPerTick).
std::uint32_t ExactTempoTimerClocks(std::uint8_t tempo);

}  // namespace qex
