#include "player/tick_engine.h"

#include "platform/ports.h"
#include "platform/timer.h"
#include "player/effects.h"
#include "player/gus_driver.h"
#include "player/player_tables.h"
#include "player/voice_programming.h"

namespace qex {

namespace {

constexpr std::uint16_t kInterruptControllerPort = 0x20;
constexpr std::uint8_t kEndOfInterrupt = 0x20;

// Starts the note of a cell on channel ch's (selected) voice.
void StartNote(ChannelState& ch, std::uint8_t sample, const PatternCell& cell,
               bool namesSameSample) {
  // Loop and end addresses stay as they are only for the same one-shot sample named again.
  // Safe deviation: only when the voice really holds that sample's addresses; a sample number
  // alone or a tone-portamento note names a sample without starting the voice on it.
  const bool keepAddresses =
      namesSameSample && ch.voiceSample == sample && Module.sampleTable[sample].voiceMode == 0;
  // Kept from the original: 900 starts at the sample's start (ProTracker repeats the last offset).
  const std::uint32_t offset = cell.effect == 0x9 && cell.param != 0 ? cell.param * 256U : 0;
  TriggerNote(sample, offset, !keepAddresses);
  ch.voiceSample = sample;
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
  if (--q.tickCountdown == 0) {
    q.tickCountdown = q.speed;
    if (--q.patternDelay == 0) {
      q.patternDelay = 1;
      ReadRow();
      AdvanceRow();
    }
  }
  // Kept from the original: the per-tick step runs on the row tick too, right after the row was
  // read, so with speed S a continuous effect acts S times a row (ProTracker: S - 1 times).
  RunTickEffects();
}

void ReadRow() {
  SequencerState& q = Sequencer;
  q.breakTaken = 0;
  q.lastRowRead = {q.orderPosition, q.currentPattern, q.currentRow};
  ++q.rowsRead;
  // The cursor is on a row of the store here: AdvanceRow or StartPlayback put it there.
  const std::uint32_t row = static_cast<std::uint32_t>(q.rowPointer);
  for (std::uint8_t c = 0; c < Module.channelCount; ++c) {
    const std::uint32_t cellRef = row + kCellBytes * c;
    const PatternCell cell = CellAt(cellRef);
    ChannelState& ch = q.channels[c];
    ch.effectKind = kKindNone;
    ch.effectParam = 0;
    bool frequencyPending = false;
    SelectVoice(c);

    // Note delay: the whole cell waits for TriggerCell.
    if (cell.effect == 0xE && (cell.param >> 4) == 0xD) {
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

      if (cell.period != 0) {
        if (cell.effect == 0x3 || cell.effect == 0x5) {
          // Tone portamento: the note is not started. Kept from the original: the cell's
          // period, unconverted, becomes the target (ProTracker takes the note's table period).
          if (cellSample != 0) {
            ch.volume = SampleVolume(s);
            RampVolume(ch.volume, false);
          }
          ch.portaTarget = cell.period;
          SetupEffect(c, cell, cellRef, frequencyPending);
          continue;
        }
        ch.portaTarget = 0;
        StartNote(ch, s, cell, namesSameSample);
      }

      // Kept from the original: the volume ramp is written as if the voice were silent, also when
      // the cell did not restart it (a sample number alone); a usual player ramps from the voice's
      // present volume.
      if (cell.effect != 0xC) {
        if (cellSample != 0) ch.volume = SampleVolume(s);
        RampVolume(ch.volume, true);
      }

      if (cell.period != 0) {
        ch.notePeriod = cell.period;
        ch.period = LookupNotePeriod(cell.period);
        frequencyPending = true;
      }
    }

    SetupEffect(c, cell, cellRef, frequencyPending);
    if (frequencyPending) WriteFrequency(ch.period);
  }
}

void AdvanceRow() {
  SequencerState& q = Sequencer;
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
