#pragma once
// The player's life: StartPlayback hooks the timer interrupt with PlayerTick, sets the timer to
// the module's tick rate and puts the sequencer at the start of the song; StopPlayback gives the
// timer and its interrupt back; ReleasePlayer silences the card and returns the player's memory.
//
// Intro thread only, in that order, after a successful LoadModule.
#include "platform/timer.h"

namespace qex {

struct PlayerLifetimeState {
  TimerVector savedTimerVector;  // SavedTimerVector: interrupt 8's handler before StartPlayback
  bool hooked = false;           // PlayerTick is installed
};
extern PlayerLifetimeState PlayerLifetime;

void StartPlayback();
void StopPlayback();
void ReleasePlayer();

void ResetPlayerLifetime();

// Every player global back to its power-on state (zero). The memory blocks are not released:
// they belong to the machine's heap.
void ResetPlayerState();

}  // namespace qex
