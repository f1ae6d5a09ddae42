#pragma once
// The state of the module player that the sequencer (tick_engine.h) and the effects (effects.h)
// share: each channel's note, volume and running effect, and the sequencer's place in the song,
// with the rules by which both read a cell.
//
// Set up on the intro thread before the timer hook is installed (StartPlayback, LoadModule);
// afterwards read and written only in the timer context.
#include <array>
#include <cstdint>

#include "player/module_loader.h"

namespace qex {

// effectKind codes: the effect whose per-tick step runs during the current row.
inline constexpr std::uint8_t kKindNone = 0x00;
inline constexpr std::uint8_t kKindArpeggio = 0x14;
inline constexpr std::uint8_t kKindPortaUp = 0x01;
inline constexpr std::uint8_t kKindPortaDown = 0x02;
inline constexpr std::uint8_t kKindTonePorta = 0x03;
inline constexpr std::uint8_t kKindVibrato = 0x04;
inline constexpr std::uint8_t kKindTonePortaVolSlide = 0x05;
inline constexpr std::uint8_t kKindVibratoVolSlide = 0x06;
inline constexpr std::uint8_t kKindTremolo = 0x07;
inline constexpr std::uint8_t kKindVolumeSlide = 0x0A;
inline constexpr std::uint8_t kKindExtended = 0x0E;  // effectParam 0x09, 0x0C or 0x0D
inline constexpr std::uint8_t kExtendedRetrigger = 0x09;
inline constexpr std::uint8_t kExtendedNoteCut = 0x0C;
inline constexpr std::uint8_t kExtendedNoteDelay = 0x0D;

inline constexpr std::uint16_t kSlideLowestPeriod = 113;
inline constexpr std::uint16_t kSlideHighestPeriod = 856;
inline constexpr std::uint8_t kMaxVolume = 64;

struct ChannelState {
  std::uint8_t sample = 0;       // sample the channel plays, 1..31; 0 before the first note
  std::uint16_t period = 0;      // current playing period
  std::uint16_t notePeriod = 0;  // cell period of the last note read, the arpeggio's base
  std::uint8_t volume = 0;       // 0..64
  std::uint8_t effectKind = 0;   // kKind...
  std::uint8_t effectParam = 0;
  std::uint8_t portaSpeed = 0;    // kept across rows
  std::uint16_t portaTarget = 0;  // 0 = none
  // Kept from the original: vibratoPos and tremoloPos are never reset, so a new note or a new
  // vibrato or tremolo goes on from the phase where the last one stopped (ProTracker starts each
  // new note from phase 0).
  std::uint8_t vibratoPos = 0, vibratoSpeed = 0, vibratoDepth = 0;
  std::uint8_t tremoloPos = 0, tremoloSpeed = 0, tremoloDepth = 0;
  std::uint8_t volSlideParam = 0;
  std::uint8_t countdown = 0, countdownReload = 0;  // E9x, ECx, EDx
  std::uint8_t arpStep = 0;                         // 0, 1, 2; never reset
  std::uint8_t arpFirst = 0;
  std::uint32_t cellRef = 0;  // byte offset in PatternStore of the cell that carried E9x or EDx
  // The sample whose loop and end addresses the voice holds (0: none yet). A cell that names a
  // sample without starting it (a tone-portamento note, a sample number alone) changes `sample`
  // but not the voice, so "the same one-shot sample again" also asks the voice.
  std::uint8_t voiceSample = 0;
  // Kept for the ProTracker rules (PlayRules), unused by the intro's: the finetune 0..15 of the
  // sample last named (or of E5x), the last 9xx offset, and E6x's loop start row and count.
  std::uint8_t finetune = 0;
  std::uint8_t sampleOffset = 0;
  std::uint8_t loopStartRow = 0;
  std::uint8_t loopCount = 0;
  // E4x and E7x: the vibrato's waveform in the low nibble, the tremolo's in the high one (bits
  // 0-1: sine, ramp, square; bit 2: the phase goes on at a new note).
  std::uint8_t waveControl = 0;
};

// Where a row was read: for displays and comparisons, not used by the engine itself.
struct RowPosition {
  std::uint8_t orderPosition = 0;
  std::uint8_t pattern = 0;
  std::uint8_t row = 0;
  friend bool operator==(const RowPosition&, const RowPosition&) = default;
};

struct SequencerState {
  std::uint8_t speed = 0;          // Speed: ticks per row
  std::uint8_t tickCountdown = 0;  // TickCountdown: ticks left before the next row time
  std::uint8_t tempo = 0;          // Tempo: beats per minute last set
  std::uint16_t timerDivisor = 0;  // TimerDivisor: timer divisor last programmed
  std::uint8_t orderPosition = 0;  // OrderPosition
  std::uint8_t currentPattern = 0;
  std::uint8_t currentRow = 0;
  // RowPointer, as a byte offset from PatternStoreBase. Pattern break and position jump leave it
  // one row before their target (one row before the store for row 0 of pattern 0), so it is
  // signed; it is only read after AdvanceRow has brought it back onto a row.
  std::int32_t rowPointer = 0;
  std::uint8_t patternDelay = 0;  // PatternDelay: 1 = no delay
  std::uint8_t breakTaken = 0;    // BreakTaken
  std::array<ChannelState, kMaxChannels> channels{};
  std::uint32_t rowsRead = 0;  // rows read since the start, and where the last one was read
  RowPosition lastRowRead;
  // The tick within the row time: 0 on the tick that reads a row (or starts a delayed row's
  // repeat), 1 on the next.
  std::uint8_t tickInRow = 0;

  // The ProTracker rules' state (PlayRules); it stays zero under the intro's.
  // Bxx and Dxx of the row being read, taken after it (OrderJumpRule::kProTrackerAfterTheRow).
  bool orderJumpPending = false;
  bool jumpNamesPosition = false;  // a Bxx: jumpPosition; otherwise the next position
  std::uint8_t jumpPosition = 0;
  std::uint8_t breakRow = 0;
  // E6x of the row being read: the next row is loopRow of the same pattern.
  bool loopJumpPending = false;
  std::uint8_t loopRow = 0;
  std::uint32_t loopJumps = 0;  // loop jumps taken since the start, for who watches the rows
  // The byte offset in the store of the row last read (PatternDelayRule::kRepeatsFineSlides).
  std::uint32_t lastRowRef = 0;
  // TempoRule::kExactFromNextTick: a tempo set on this tick, for the next (0: none); and the
  // timer interrupts that make one player tick (0 or 1: every interrupt), with those still to
  // come before the next.
  std::uint8_t pendingTempo = 0;
  std::uint8_t interruptsPerTick = 0;
  std::uint8_t interruptsLeft = 0;
};
extern SequencerState Sequencer;

// A cell's sample number as the engine takes it. Safe deviation: numbers above 31 name no sample
// in the table and count as 0, as if the cell named none.
inline std::uint8_t CellSample(const PatternCell& cell) {
  return cell.sample <= kSampleCount ? cell.sample : 0;
}

// The playing period of a cell's period on a channel, by the pitch rule in force (PlayRules):
// LookupNotePeriod's, or the period of its note in the channel's finetune table.
std::uint16_t NotePeriodFor(const ChannelState& ch, std::uint16_t cellPeriod);

// A sample's volume as a channel volume: values above 64 count as 64.
inline std::uint8_t SampleVolume(std::uint8_t sample) {
  const std::uint8_t v = Module.sampleTable[sample].volume;
  return v > kMaxVolume ? kMaxVolume : v;
}

// True when the module in force is played by the Soundtrackers' rules (SoundtrackerRule): a
// question of the rules and the module both, so it is asked here, above the two.
bool PlaysAsSoundtracker();

}  // namespace qex
