#pragma once
// The sequencer. PlayerTick is the handler of the PC timer interrupt: every Speed ticks it reads
// one row of the current pattern (ReadRow), starting notes, setting volumes and preparing each
// channel's effect, and moves the row cursor on (AdvanceRow); on every tick it runs the per-tick
// part of the effects (RunTickEffects). Channel c plays on GF1 voice c.
//
// Timer context only, once StartPlayback has installed the handler; it never runs concurrently
// with itself. Its state (player_state.h) is set up on the intro thread before that.
#include "player/player_state.h"

namespace qex {

// The timer interrupt's handler.
void PlayerTick();
void ReadRow();
void AdvanceRow();

}  // namespace qex
