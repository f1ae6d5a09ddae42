#include "player/tick_engine.h"

#include "platform/ports.h"
#include "platform/timer.h"
#include "player/effects.h"
#include "player/gus_driver.h"
#include "player/play_rules.h"
#include "player/player_tables.h"
#include "player/voice_programming.h"

namespace qex {

namespace {

constexpr std::uint16_t kInterruptControllerPort = 0x20;
constexpr std::uint8_t kEndOfInterrupt = 0x20;

// The 9xx offset a note starts at, in bytes. Kept from the original: under the intro's rules 900
// starts at the sample's start (SampleOffsetRule: ProTracker repeats the channel's last offset).
// An offset past the sample's end is TriggerNote's to hold.
std::uint32_t SampleOffsetBytes(ChannelState& ch, const PatternCell& cell) {
  if (cell.effect != 0x9) return 0;
  if (Rules.sampleOffset == SampleOffsetRule::kIntroNoMemory) return cell.param * 256U;
  if (cell.param != 0) ch.sampleOffset = cell.param;
  return ch.sampleOffset * 256U;
}

// Starts the note of a cell on channel ch's (selected) voice.
void StartNote(ChannelState& ch, std::uint8_t sample, const PatternCell& cell,
               bool namesSameSample) {
  // Loop and end addresses stay as they are only for the same one-shot sample named again.
  // Safe deviation: only when the voice really holds that sample's addresses; a sample number
  // alone or a tone-portamento note names a sample without starting the voice on it.
  const bool keepAddresses =
      namesSameSample && ch.voiceSample == sample && Module.sampleTable[sample].voiceMode == 0;
  TriggerNote(sample, SampleOffsetBytes(ch, cell), !keepAddresses);
  ch.voiceSample = sample;
}

// ModulationRule::kProTracker, at the end of a channel's row setup: the row tick plays the
// channel's own period again (ending the swing of a vibrato or an arpeggio) unless the cell's
// effect acts on the row tick itself (9xx and Bxx to Fxx), and its own volume after a tremolo
// (which swings only on the ticks after the row tick).
void EndModulationOnRowTick(const ChannelState& ch, const PatternCell& cell, bool wasTremolo) {
  if (Rules.modulation != ModulationRule::kProTracker) return;
  if (cell.effect != 0x9 && cell.effect < 0xB) WriteFrequency(ch.period);
  if (wasTremolo) RampVolume(ch.volume, false);
}

// TempoRule::kExactFromNextTick: the tempo the last tick set takes the timer now. Below tempo 46
// the tick is longer than the timer's longest count, so the timer runs twice as fast and every
// second interrupt is a tick.
void TakePendingTempo(SequencerState& q) {
  if (q.pendingTempo == 0) return;
  const std::uint32_t clocks = ExactTempoTimerClocks(q.pendingTempo);
  q.pendingTempo = 0;
  q.interruptsPerTick = clocks > 65'535 ? 2 : 1;
  q.interruptsLeft = q.interruptsPerTick;
  q.timerDivisor =
      static_cast<std::uint16_t>((clocks + q.interruptsPerTick / 2) / q.interruptsPerTick);
  SetTimerDivisor(q.timerDivisor);
}

// After the row: where Bxx, Dxx and E6x of the row send the cursor, by the ProTracker rules
// (OrderJumpRule::kProTrackerAfterTheRow, PatternLoopRule::kPerChannelLoop). True when one did.
bool TakeRowJumps(SequencerState& q) {
  if (!q.orderJumpPending && !q.loopJumpPending) return false;
  std::uint8_t row = q.loopRow;
  if (q.loopJumpPending) {
    // A loop that jumps back holds back a Bxx or Dxx of its row, which acts when the row is
    // reached again with the loop done (as libopenmpt plays ProTracker's modules).
    ++q.loopJumps;
  } else {
    std::uint32_t next = q.jumpNamesPosition ? q.jumpPosition : q.orderPosition + 1U;
    if (next >= Module.songLength || next >= kOrderCount) next = 0;
    q.orderPosition = static_cast<std::uint8_t>(next);
    q.currentPattern = Module.orderTable[q.orderPosition];
    row = q.breakRow;
  }
  q.currentRow = row;
  q.rowPointer = static_cast<std::int32_t>(PatternStart(q.currentPattern)) + row * Module.rowBytes;
  q.orderJumpPending = q.loopJumpPending = false;
  q.jumpNamesPosition = false;
  q.breakRow = 0;
  return true;
}

}  // namespace

void PlayerTick() {
  // Kept from the original: the handler acknowledges the interrupt itself and never calls the
  // handler it replaced, so the system's own timer work (the BIOS time of day among it) does not
  // run while it is installed; a usual player calls the old handler at the old rate.
  PortOut8(kInterruptControllerPort, kEndOfInterrupt);
  EnableInterrupts();
  if (GusDriver.gusBase == 0) return;
  // Safe deviation: without a loaded module there is nothing to step.
  if (Module.patternStore == nullptr) return;

  SequencerState& q = Sequencer;
  if (q.interruptsPerTick > 1 && --q.interruptsLeft != 0) return;
  q.interruptsLeft = q.interruptsPerTick;
  TakePendingTempo(q);

  bool rowRead = false;
  if (--q.tickCountdown == 0) {
    q.tickCountdown = q.speed;
    q.tickInRow = 0;
    if (--q.patternDelay == 0) {
      q.patternDelay = 1;
      ReadRow();
      AdvanceRow();
      rowRead = true;
    } else if (Rules.patternDelay == PatternDelayRule::kRepeatsFineSlides) {
      RepeatFineSlides(q.lastRowRef);
    }
  } else {
    q.tickInRow = static_cast<std::uint8_t>(q.tickInRow + 1);
  }
  // Kept from the original: under the intro's rules the per-tick step runs on the row tick too,
  // right after the row was read, so with speed S a continuous effect acts S times a row
  // (ProTracker: S - 1 times).
  if (!rowRead || Rules.rowTick == RowTickRule::kEffectsOnEveryTick) RunTickEffects();
}

void ReadRow() {
  SequencerState& q = Sequencer;
  q.breakTaken = 0;
  q.lastRowRead = {q.orderPosition, q.currentPattern, q.currentRow};
  ++q.rowsRead;
  // The cursor is on a row of the store here: AdvanceRow or StartPlayback put it there.
  const std::uint32_t row = static_cast<std::uint32_t>(q.rowPointer);
  q.lastRowRef = row;
  for (std::uint8_t c = 0; c < Module.channelCount; ++c) {
    const std::uint32_t cellRef = row + kCellBytes * c;
    const PatternCell cell = CellAt(cellRef);
    ChannelState& ch = q.channels[c];
    const bool wasTremolo = ch.effectKind == kKindTremolo;
    ch.effectKind = kKindNone;
    ch.effectParam = 0;
    bool frequencyPending = false;
    SelectVoice(c);

    // Note delay: the whole cell waits for TriggerCell (under ProTracker's rules ED0 plays it at
    // once, as an ordinary cell).
    if (cell.effect == 0xE && (cell.param >> 4) == 0xD &&
        !(Rules.rowTick == RowTickRule::kEffectsAfterRowTick && (cell.param & 0x0F) == 0)) {
      ch.countdown = ch.countdownReload = cell.param & 0x0F;
      ch.effectKind = kKindExtended;
      ch.effectParam = kExtendedNoteDelay;
      ch.cellRef = cellRef;
      continue;
    }

    const std::uint8_t cellSample = CellSample(cell);
    if (cellSample != 0 || cell.period != 0) {
      const bool namesSameSample = cellSample != 0 && cellSample == ch.sample;
      const std::uint8_t s = cellSample != 0 ? cellSample : ch.sample;
      ch.sample = s;
      // The finetune goes with the sample named; E5x on a note sets it for that note.
      if (cellSample != 0) ch.finetune = FinetuneIndex(Module.sampleTable[s].finetune);
      if (cell.effect == 0xE && (cell.param >> 4) == 0x5) ch.finetune = cell.param & 0x0F;

      if (cell.period != 0) {
        if (cell.effect == 0x3 || cell.effect == 0x5) {
          // Tone portamento: the note is not started. Kept from the original: under the intro's
          // rules the cell's period, unconverted, becomes the target (ProTracker takes the
          // note's period in the channel's finetune table).
          if (cellSample != 0) {
            ch.volume = SampleVolume(s);
            RampVolume(ch.volume, false);
          }
          ch.portaTarget = Rules.pitch == PitchRule::kIntroFrequencyTable
                               ? cell.period
                               : NotePeriodFor(ch, cell.period);
          SetupEffect(c, cell, cellRef, frequencyPending);
          EndModulationOnRowTick(ch, cell, wasTremolo);
          continue;
        }
        ch.portaTarget = 0;
        StartNote(ch, s, cell, namesSameSample);
        // ProTracker starts the vibrato and the tremolo of each new note at phase 0, unless E4x
        // or E7x asked them to go on (bit 2).
        if (Rules.modulation == ModulationRule::kProTracker) {
          if ((ch.waveControl & 0x04) == 0) ch.vibratoPos = 0;
          if ((ch.waveControl & 0x40) == 0) ch.tremoloPos = 0;
        }
      }

      // Kept from the original: under the intro's rules the volume ramp is written as if the
      // voice were silent, also when the cell did not restart it (a sample number alone); a usual
      // player ramps from the voice's present volume (LoneSampleRule).
      if (cell.effect != 0xC) {
        if (cellSample != 0) ch.volume = SampleVolume(s);
        RampVolume(ch.volume,
                   cell.period != 0 || Rules.loneSample == LoneSampleRule::kRampFromSilence);
      }

      if (cell.period != 0) {
        ch.notePeriod = cell.period;
        ch.period = NotePeriodFor(ch, cell.period);
        frequencyPending = true;
      }
    }

    SetupEffect(c, cell, cellRef, frequencyPending);
    if (frequencyPending) {
      WriteFrequency(ch.period);
    } else {
      EndModulationOnRowTick(ch, cell, wasTremolo);
    }
  }
}

void AdvanceRow() {
  SequencerState& q = Sequencer;
  if (TakeRowJumps(q)) return;
  q.rowPointer += Module.rowBytes;
  q.currentRow = static_cast<std::uint8_t>(q.currentRow + 1);
  if (q.currentRow >= kRowsPerPattern) {
    q.currentRow = 0;
    // OrderPosition is at most 127 and SongLength at most 128, so the next position is an index
    // into the order table.
    std::uint32_t next = q.orderPosition + 1U;
    if (next >= Module.songLength) next = 0;
    q.orderPosition = static_cast<std::uint8_t>(next);
    q.currentPattern = Module.orderTable[q.orderPosition];
    q.rowPointer = static_cast<std::int32_t>(PatternStart(q.currentPattern));
  }
}

}  // namespace qex
