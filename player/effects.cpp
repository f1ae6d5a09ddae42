#include "player/effects.h"

#include <algorithm>

#include "platform/timer.h"
#include "player/gus_driver.h"
#include "player/play_rules.h"
#include "player/player_state.h"
#include "player/player_tables.h"
#include "player/voice_programming.h"

namespace qex {

namespace {

// The slide clamp: a period limited to 113..856. Period arithmetic is done in int, without
// wrap-around.
std::uint16_t SlideClamp(int period) {
  return static_cast<std::uint16_t>(
      std::clamp<int>(period, kSlideLowestPeriod, kSlideHighestPeriod));
}

// The volume clamp: a volume limited to 0..64, a result below 0 counting as 0.
std::uint8_t VolumeClamp(int volume) {
  return static_cast<std::uint8_t>(std::clamp<int>(volume, 0, kMaxVolume));
}

// Volume slide of 5xy, 6xy and Axy. Kept from the original: under the intro's rules both nibbles
// apply in the same step (ProTracker slides up by x when x is not 0, and only otherwise down by
// y: VolumeCommandRule).
void VolumeSlide(ChannelState& ch, std::uint8_t xy) {
  if (Rules.volumeCommand == VolumeCommandRule::kUpFirst) {
    ch.volume = VolumeClamp((xy >> 4) != 0 ? ch.volume + (xy >> 4) : ch.volume - (xy & 0x0F));
    return;
  }
  ch.volume = VolumeClamp(ch.volume + (xy >> 4) - (xy & 0x0F));
}

void TonePortamentoStep(ChannelState& ch) {
  if (ch.portaSpeed == 0 || ch.portaTarget == 0) return;
  // Kept from the original: no slide clamp, the period runs to the target as the cell stored it,
  // outside 113..856 too.
  if (ch.period > ch.portaTarget) {
    ch.period =
        static_cast<std::uint16_t>(std::max<int>(ch.period - ch.portaSpeed, ch.portaTarget));
  } else if (ch.period < ch.portaTarget) {
    ch.period =
        static_cast<std::uint16_t>(std::min<int>(ch.period + ch.portaSpeed, ch.portaTarget));
  }
  WriteFrequency(ch.period);
}

// Vibrato: the sine's half-wave, scaled by the depth in effectParam; the sign comes from bit 7
// of the phase. Kept from the original: under the intro's rules `reversed` is 6xy's swing, minus
// while bit 7 is clear, the other way round from 4xy (ProTracker's 6xy goes on with the 4xy
// vibrato unchanged: ModulationRule).
// The size 0..255 of a vibrato or tremolo wave at a phase: the sine's half-wave, and under
// ProTracker's rules (E4x, E7x) the ramp (rising in the first half, falling in the second) or
// the square.
int WaveSize(std::uint8_t phase, std::uint8_t waveform) {
  const std::uint8_t index = (phase >> 2) & 31;
  if (Rules.modulation != ModulationRule::kProTracker) return SineTable[index];
  switch (waveform & 3) {
    case 0:
      return SineTable[index];
    case 1:
      return (phase & 0x80) == 0 ? index * 8 : 255 - index * 8;
    default:
      return 255;
  }
}

void VibratoStep(ChannelState& ch, bool reversed) {
  if (Rules.modulation == ModulationRule::kProTracker) reversed = false;
  const int delta = (WaveSize(ch.vibratoPos, ch.waveControl) * ch.effectParam) >> 7;
  const bool upper = (ch.vibratoPos & 0x80) == 0;
  const int p = upper != reversed ? ch.period + delta : ch.period - delta;
  WriteFrequency(SlideClamp(p));
  ch.vibratoPos = static_cast<std::uint8_t>(ch.vibratoPos + 4 * ch.vibratoSpeed);
}

// Kept from the original: under the intro's rules the tremolo is half as deep as ProTracker's
// (the product is shifted by 7, not 6), and the volume goes down first where ProTracker's goes up
// first (ModulationRule).
void TremoloStep(ChannelState& ch) {
  const bool proTracker = Rules.modulation == ModulationRule::kProTracker;
  const int delta =
      (WaveSize(ch.tremoloPos, ch.waveControl >> 4) * ch.effectParam) >> (proTracker ? 6 : 7);
  const bool firstHalf = (ch.tremoloPos & 0x80) == 0;
  const int v = firstHalf != proTracker ? ch.volume - delta : ch.volume + delta;
  RampVolume(VolumeClamp(v), false);
  ch.tremoloPos = static_cast<std::uint8_t>(ch.tremoloPos + 4 * ch.tremoloSpeed);
}

// Kept from the original: arpStep is never reset, so an arpeggio starts at the step where the
// last one on the channel stopped (ProTracker takes the tick within the row modulo 3); the note
// is held at 35 (B-3), where ProTracker looks further along its period table; and `period` is
// left at the last note played (ProTracker leaves the note's period as it was).
void ArpeggioStep(ChannelState& ch) {
  if (Rules.modulation == ModulationRule::kProTracker) {
    // The note, +x, +y by the tick in the row; the note's period stays the channel's.
    const std::uint8_t step = Sequencer.tickInRow % 3;
    if (step == 0) {
      WriteFrequency(ch.period);
      return;
    }
    const std::uint8_t offset = step == 1 ? ch.arpFirst : ch.effectParam;
    // Safe deviation: a note past B-3 is B-3 (ProTracker reads on beyond its table).
    const std::uint32_t note =
        std::min<std::uint32_t>(FinetunedNoteOf(ch.period, ch.finetune) + offset, kNoteCount - 1);
    WriteFrequency(kFinetunedPeriods[ch.finetune & 0x0F][note]);
    return;
  }
  const std::uint8_t offset = ch.arpStep == 0 ? ch.arpFirst : ch.arpStep == 1 ? ch.effectParam : 0;
  const std::uint32_t note =
      std::min<std::uint32_t>(NoteOf(ch.notePeriod) + offset, kNoteCount - 1);
  ch.period = NotePeriods[note];
  WriteFrequency(ch.period);
  ch.arpStep = ch.arpStep >= 2 ? 0 : static_cast<std::uint8_t>(ch.arpStep + 1);
}

// Kept from the original: the 8-bit counters of E9x, ECx and EDx are decremented before the
// test, so a count of y fires on the y-th tick of the row (the row tick being the first), and a
// count of 0 becomes 255 and never fires within the row. ProTracker counts from tick 0 of the
// row: there EC0 cuts and ED0 plays at once, and ECy and EDy act one tick later than here.
// RowTickRule::kEffectsAfterRowTick: the count is the tick within the row, E9x firing on every
// tick it divides (ECy and EDy on tick y alone).
bool CountdownFires(ChannelState& ch) {
  if (Rules.rowTick == RowTickRule::kEffectsAfterRowTick) {
    const std::uint8_t tick = Sequencer.tickInRow;
    if (ch.effectParam == kExtendedRetrigger)
      return ch.countdownReload != 0 && tick % ch.countdownReload == 0;
    return tick == ch.countdownReload;
  }
  ch.countdown = static_cast<std::uint8_t>(ch.countdown - 1);
  return ch.countdown == 0;
}

// E9x under ProTracker's rules: the channel's sample again from its start, at the channel's
// period and volume, whether or not the cell has a note.
void RestartVoice(ChannelState& ch) {
  if (ch.sample == 0) return;
  TriggerNote(ch.sample, 0, true);
  ch.voiceSample = ch.sample;
  RampVolume(ch.volume, true);
  WriteFrequency(ch.period);
}

void ExtendedTickStep(std::uint8_t c, ChannelState& ch) {
  switch (ch.effectParam) {
    case kExtendedRetrigger:
      if (CountdownFires(ch)) {
        ch.countdown = ch.countdownReload;
        if (Rules.rowTick == RowTickRule::kEffectsAfterRowTick) {
          RestartVoice(ch);
        } else {
          TriggerCell(c, ch.cellRef);
        }
      }
      break;
    case kExtendedNoteCut:
      if (CountdownFires(ch)) {
        ch.volume = 0;
        RampVolume(0, false);
      }
      break;
    case kExtendedNoteDelay:
      if (CountdownFires(ch)) TriggerCell(c, ch.cellRef);
      break;
    default:
      break;
  }
}

// Order flow. Both leave the cursor one row before their target, so that AdvanceRow lands on it.
void PositionJump(std::uint8_t xx) {
  SequencerState& q = Sequencer;
  if (Rules.orderJump == OrderJumpRule::kProTrackerAfterTheRow) {
    q.orderJumpPending = true;
    q.jumpNamesPosition = true;
    q.jumpPosition = xx;
    q.breakRow = 0;
    return;
  }
  // Kept from the original: xx is not compared with SongLength, so a jump past the song's end
  // plays the pattern that OrderTable[xx] holds (ProTracker wraps to position 0).
  // Safe deviation: positions of 128 and more lie outside the order table; such a jump restarts
  // the song at order position 0.
  q.orderPosition = xx < kOrderCount ? xx : 0;
  q.currentPattern = Module.orderTable[q.orderPosition];
  q.currentRow = 255;
  q.rowPointer = static_cast<std::int32_t>(PatternStart(q.currentPattern)) - Module.rowBytes;
}

// Dxx's row. Kept from the original: under the intro's rules the row is a plain binary number
// (D10 is row 16; ProTracker reads the two digits as decimal, row 10).
std::uint8_t BreakRowOf(std::uint8_t xx) {
  if (Rules.breakRow == BreakRowRule::kBinary) return xx;
  const std::uint32_t row = (xx >> 4) * 10U + (xx & 0x0F);
  return row < kRowsPerPattern ? static_cast<std::uint8_t>(row) : 0;
}

void PatternBreak(std::uint8_t param) {
  SequencerState& q = Sequencer;
  const std::uint8_t xx = BreakRowOf(param);
  if (Rules.orderJump == OrderJumpRule::kProTrackerAfterTheRow) {
    q.orderJumpPending = true;
    q.breakRow = xx;
    return;
  }
  // Kept from the original: only the first break of a row counts (in ProTracker the last one
  // does), and a break after a jump in the same row moves on from the jump's position instead of
  // playing the jump's pattern from the break's row.
  if (q.breakTaken != 0) return;
  // A jump earlier in the row may have left OrderPosition beyond SongLength; any position at or
  // past it wraps to 0, which also keeps the index inside the order table.
  std::uint32_t next = q.orderPosition + 1U;
  if (next >= Module.songLength) next = 0;
  q.orderPosition = static_cast<std::uint8_t>(next);
  q.currentPattern = Module.orderTable[q.orderPosition];
  // Kept from the original: a row of 64 or more makes AdvanceRow move on to row 0 of the next
  // order position (ProTracker: row 0 of the break's own target).
  q.currentRow = static_cast<std::uint8_t>(xx - 1);
  q.rowPointer = static_cast<std::int32_t>(PatternStart(q.currentPattern)) +
                 (static_cast<int>(xx) - 1) * Module.rowBytes;
  q.breakTaken = 1;
}

// E6x: E60 marks the row being read as the channel's loop start, E6x plays from there x more
// times. Kept from the original: the intro's rules ignore it (PatternLoopRule). ProTracker keeps
// the start across patterns: a loop without its E60 goes back to the start an earlier pattern set.
void PatternLoop(ChannelState& ch, std::uint8_t count) {
  if (Rules.patternLoop == PatternLoopRule::kIgnored) return;
  SequencerState& q = Sequencer;
  if (count == 0) {
    ch.loopStartRow = q.currentRow;
    return;
  }
  if (ch.loopCount == 0) {
    ch.loopCount = count;
  } else if (--ch.loopCount == 0) {
    return;
  }
  q.loopJumpPending = true;
  q.loopRow = ch.loopStartRow;
}

void SetupExtended(ChannelState& ch, std::uint8_t param, std::uint32_t cellRef,
                   bool& frequencyPending) {
  const std::uint8_t y = param & 0x0F;
  switch (param >> 4) {
    // Kept from the original: the fine slides limit the period only at the end they move towards,
    // as 1xx and 2xx do, so a period a tone portamento took beyond 113..856 moves by y from where
    // it is instead of being brought back into that range.
    case 0x1:  // fine portamento up, written at once in place of the note's frequency
      ch.period = static_cast<std::uint16_t>(std::max<int>(ch.period - y, kSlideLowestPeriod));
      WriteFrequency(ch.period);
      frequencyPending = false;
      break;
    case 0x2:  // fine portamento down
      ch.period = static_cast<std::uint16_t>(std::min<int>(ch.period + y, kSlideHighestPeriod));
      WriteFrequency(ch.period);
      frequencyPending = false;
      break;
    case 0x4:  // vibrato waveform
      if (Rules.modulation == ModulationRule::kProTracker)
        ch.waveControl = static_cast<std::uint8_t>((ch.waveControl & 0xF0) | y);
      break;
    case 0x6:
      PatternLoop(ch, y);
      break;
    case 0x7:  // tremolo waveform
      if (Rules.modulation == ModulationRule::kProTracker)
        ch.waveControl = static_cast<std::uint8_t>((ch.waveControl & 0x0F) | (y << 4));
      break;
    case 0x8:  // set panning
      SetPan(y);
      break;
    case 0x9:  // retrigger; a note in the cell has already been started
      // Under ProTracker's rules a retrigger without a note also fires on the row tick.
      if (y != 0 && Rules.rowTick == RowTickRule::kEffectsAfterRowTick &&
          CellAt(cellRef).period == 0)
        RestartVoice(ch);
      ch.effectKind = kKindExtended;
      ch.effectParam = kExtendedRetrigger;
      ch.countdown = ch.countdownReload = y;
      ch.cellRef = cellRef;
      break;
    case 0xA:  // fine volume up
      ch.volume = static_cast<std::uint8_t>(std::min(ch.volume + y, int{kMaxVolume}));
      RampVolume(ch.volume, false);
      break;
    case 0xB:  // fine volume down
      ch.volume = VolumeClamp(ch.volume - y);
      RampVolume(ch.volume, false);
      break;
    case 0xC:  // note cut
      // Under ProTracker's rules EC0 cuts on the row tick, where no per-tick step runs.
      if (y == 0 && Rules.rowTick == RowTickRule::kEffectsAfterRowTick) {
        ch.volume = 0;
        RampVolume(0, false);
        break;
      }
      ch.effectKind = kKindExtended;
      ch.effectParam = kExtendedNoteCut;
      ch.countdown = ch.countdownReload = y;
      break;
    case 0xE:  // pattern delay: the next y row times read no row
      Sequencer.patternDelay = static_cast<std::uint8_t>(y + 1);
      break;
    // Kept from the original: E0y, E3y and EFy do nothing (ProTracker: filter, glissando, invert
    // loop), and under the intro's rules E4y and E7y too (ProTracker's vibrato and tremolo
    // waveforms: ModulationRule); E5y is the finetune, which ReadRow takes with the note, and
    // only the ProTracker rules play by it. EDy is taken by ReadRow before the cell.
    default:
      break;
  }
}

}  // namespace

void SetupEffect(std::uint8_t c, const PatternCell& cell, std::uint32_t cellRef,
                 bool& frequencyPending) {
  ChannelState& ch = Sequencer.channels[c];
  const std::uint8_t xx = cell.param;
  const std::uint8_t x = xx >> 4;
  const std::uint8_t y = xx & 0x0F;
  // Kept from the original: under the intro's rules 3xx and 5xy with a sample number but no
  // period do nothing (the volume reset of the cell still happened), where ProTracker goes on
  // sliding towards the last target (LoneSampleRule).
  const bool sampleWithoutNote = CellSample(cell) != 0 && cell.period == 0 &&
                                 Rules.loneSample == LoneSampleRule::kRampFromSilence;
  switch (cell.effect) {
    case 0x0:
      if (xx != 0) {
        ch.effectKind = kKindArpeggio;
        ch.effectParam = y;
        ch.arpFirst = x;
      }
      break;
    case 0x1:
      ch.effectKind = kKindPortaUp;
      ch.effectParam = xx;
      break;
    case 0x2:
      ch.effectKind = kKindPortaDown;
      ch.effectParam = xx;
      break;
    case 0x3:
      if (sampleWithoutNote) break;
      if (xx != 0) ch.portaSpeed = xx;
      ch.effectKind = kKindTonePorta;
      ch.effectParam = ch.portaSpeed;
      break;
    case 0x4:
      if (y != 0) ch.vibratoDepth = y;
      if (x != 0) ch.vibratoSpeed = x;
      ch.effectKind = kKindVibrato;
      ch.effectParam = ch.vibratoDepth;
      break;
    case 0x5:
      if (sampleWithoutNote) break;
      ch.effectKind = kKindTonePortaVolSlide;
      ch.effectParam = xx;
      break;
    case 0x6:
      ch.volSlideParam = xx;
      ch.effectKind = kKindVibratoVolSlide;
      ch.effectParam = ch.vibratoDepth;
      break;
    case 0x7:
      if (y != 0) ch.tremoloDepth = y;
      if (x != 0) ch.tremoloSpeed = x;
      ch.effectKind = kKindTremolo;
      ch.effectParam = ch.tremoloDepth;
      break;
    case 0xA:
      ch.effectKind = kKindVolumeSlide;
      ch.effectParam = xx;
      break;
    case 0xB:
      PositionJump(xx);
      break;
    case 0xC:
      // Kept from the original: under the intro's rules above 64 is silence, not full volume
      // (ProTracker clamps to 64: VolumeCommandRule).
      ch.volume = xx <= kMaxVolume                                     ? xx
                  : Rules.volumeCommand == VolumeCommandRule::kUpFirst ? kMaxVolume
                                                                       : 0;
      RampVolume(ch.volume, false);
      break;
    case 0xD:
      PatternBreak(PlaysAsSoundtracker() ? 0 : xx);
      break;
    case 0xE:
      if (PlaysAsSoundtracker()) break;
      SetupExtended(ch, xx, cellRef, frequencyPending);
      break;
    case 0xF:
      if (PlaysAsSoundtracker()) {
        if (y != 0) Sequencer.speed = Sequencer.tickCountdown = y;
        break;
      }
      if (xx == 0) break;
      if (xx < 32) {
        Sequencer.speed = xx;
        Sequencer.tickCountdown = xx;  // the current row lasts xx ticks
      } else if (Rules.tempo == TempoRule::kIntroDivisorAtOnce) {
        Sequencer.tempo = xx;
        Sequencer.timerDivisor = PlayerTables.tempoDivisorTable[xx];
        SetTimerDivisor(Sequencer.timerDivisor);
      } else {
        Sequencer.tempo = xx;
        Sequencer.pendingTempo = xx;  // PlayerTick programs it on the next tick
      }
      break;
    default:  // 8xx does nothing; 9xx acts through the note start
      break;
  }
}

void RunTickEffects() {
  for (std::uint8_t c = 0; c < Module.channelCount; ++c) {
    ChannelState& ch = Sequencer.channels[c];
    SelectVoice(c);
    switch (ch.effectKind) {
      case kKindArpeggio:
        ArpeggioStep(ch);
        break;
      case kKindPortaUp:
        ch.period = static_cast<std::uint16_t>(
            std::max<int>(ch.period - ch.effectParam, kSlideLowestPeriod));
        WriteFrequency(ch.period);
        break;
      case kKindPortaDown:
        ch.period = static_cast<std::uint16_t>(
            std::min<int>(ch.period + ch.effectParam, kSlideHighestPeriod));
        WriteFrequency(ch.period);
        break;
      case kKindTonePorta:
        TonePortamentoStep(ch);
        break;
      case kKindVibrato:
        VibratoStep(ch, false);
        break;
      case kKindTonePortaVolSlide:
        VolumeSlide(ch, ch.effectParam);
        TonePortamentoStep(ch);
        RampVolume(ch.volume, false);
        break;
      case kKindVibratoVolSlide:
        VolumeSlide(ch, ch.volSlideParam);
        VibratoStep(ch, true);
        RampVolume(ch.volume, false);
        break;
      case kKindTremolo:
        TremoloStep(ch);
        break;
      case kKindVolumeSlide:
        VolumeSlide(ch, ch.effectParam);
        RampVolume(ch.volume, false);
        break;
      case kKindExtended:
        ExtendedTickStep(c, ch);
        break;
      default:
        break;
    }
  }
}

void RepeatFineSlides(std::uint32_t rowRef) {
  for (std::uint8_t c = 0; c < Module.channelCount; ++c) {
    const std::uint32_t cellRef = rowRef + kCellBytes * c;
    const PatternCell cell = CellAt(cellRef);
    const std::uint8_t x = cell.param >> 4;
    if (cell.effect != 0xE || (x != 0x1 && x != 0x2 && x != 0xA && x != 0xB)) continue;
    SelectVoice(c);
    bool frequencyPending = false;
    SetupExtended(Sequencer.channels[c], cell.param, cellRef, frequencyPending);
  }
}

void TriggerCell(std::uint8_t c, std::uint32_t cellRef) {
  ChannelState& ch = Sequencer.channels[c];
  const PatternCell cell = CellAt(cellRef);
  const std::uint8_t cellSample = CellSample(cell);
  if (cellSample == 0 && cell.period == 0) return;
  const std::uint8_t s = cellSample != 0 ? cellSample : ch.sample;
  ch.sample = s;
  if (cellSample != 0) ch.finetune = FinetuneIndex(Module.sampleTable[s].finetune);
  if (cell.period != 0) {
    TriggerNote(s, 0, true);  // portaTarget is left as it is
    ch.voiceSample = s;
  }
  if (cellSample != 0) ch.volume = SampleVolume(s);
  RampVolume(ch.volume, true);
  if (cell.period != 0) {
    ch.notePeriod = cell.period;
    ch.period = NotePeriodFor(ch, cell.period);
    WriteFrequency(ch.period);
  }
}

}  // namespace qex
