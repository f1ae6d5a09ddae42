#include "player/player_lifetime.h"

#include <algorithm>

#include "platform/heap.h"
#include "player/gus_driver.h"
#include "player/module_loader.h"
#include "player/play_rules.h"
#include "player/player_tables.h"
#include "player/tick_engine.h"

namespace qex {

PlayerLifetimeState PlayerLifetime;

namespace {
constexpr std::uint8_t kStartTempo = 125;
constexpr std::uint8_t kStartSpeed = 6;
constexpr std::uint8_t kVoicesStoppedAtRelease = 21;  // more than any module uses
}  // namespace

void ResetPlayerLifetime() {
  PlayerLifetime = PlayerLifetimeState{};
}

void ResetPlayerState() {
  Module = ModuleState{};
  PlayerTables = PlayerTablesState{};
  Sequencer = SequencerState{};
  Rules = kIntroRules;
  ResetPlayerLifetime();
}

void StartPlayback() {
  DisableInterrupts();
  PlayerLifetime.savedTimerVector = GetTimerVector();
  SetTimerVector(HandlerVector(&PlayerTick));
  PlayerLifetime.hooked = true;

  SequencerState& q = Sequencer;
  q.timerDivisor = PlayerTables.tempoDivisorTable[kStartTempo];  // 23,864: 49.999 ticks a second
  q.tempo = kStartTempo;
  // A Soundtracker module's header may set another tempo (SoundtrackerRule).
  if (const std::uint32_t clocks = SoundtrackerTickTimerClocks(Module.restartByte);
      clocks != 0 && PlaysAsSoundtracker()) {
    q.timerDivisor = static_cast<std::uint16_t>(clocks);
    q.tempo = TempoOfTimerClocks(clocks);
  }
  SetTimerDivisor(q.timerDivisor);
  q.speed = kStartSpeed;
  // Kept from the original: the first row is read on the sixth tick, 120 ms after the start,
  // where a usual player reads it on the first.
  q.tickCountdown = kStartSpeed;
  // The original sets PatternDelay to 1 (no delay) at the end of LoadModule; it is set here,
  // with the rest of the sequencer's start, so that the loader knows nothing of the sequencer.
  // Nothing reads it in between.
  q.patternDelay = 1;
  q.currentPattern = Module.orderTable[0];
  q.rowPointer = static_cast<std::int32_t>(PatternStart(q.currentPattern));
  q.currentRow = 0;
  EnableInterrupts();
}

void StopPlayback() {
  // Safe deviation: without a StartPlayback there is no saved handler to put back.
  if (!PlayerLifetime.hooked) return;
  DisableInterrupts();
  SetTimerDivisor(0);  // the standard rate, about 18.2 ticks a second
  SetTimerVector(PlayerLifetime.savedTimerVector);
  PlayerLifetime.hooked = false;
  EnableInterrupts();
}

void ReleasePlayer() {
  if (GusDriver.gusBase == 0) return;
  FreeMem(Module.patternStore);
  Module.patternStore = nullptr;
  Module.patternStoreBytes = 0;
  FreeMem(Module.patternReadBuffer);
  Module.patternReadBuffer = nullptr;
  // A module of more channels than that (gusplay's) has every voice it played stopped too.
  const std::uint8_t voices = std::max(kVoicesStoppedAtRelease, Module.channelCount);
  for (std::uint8_t v = 0; v < voices; ++v) StopVoice(v);
}

}  // namespace qex
