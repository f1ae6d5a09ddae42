#pragma once
// The effect commands of the pattern cells: the row setup of each effect (SetupEffect), the
// per-tick steps of the continuous ones (RunTickEffects), and the restart of a remembered cell for
// retrigger and note delay (TriggerCell). The arithmetic is this player's own and in several
// places not ProTracker's: continuous effects also act on the row tick, both volume-slide nibbles
// apply together, the vibrato of 6xy swings the other way, and the tremolo is half as deep.
//
// Timer context only (from PlayerTick).
#include <cstdint>

#include "player/module_loader.h"

namespace qex {

// The row setup of the cell's effect on channel c, whose voice is selected. cellRef is the cell's
// byte offset in the store. E1y and E2y write the slid period's frequency at once and clear
// frequencyPending, the note frequency ReadRow would otherwise write after this.
void SetupEffect(std::uint8_t c, const PatternCell& cell, std::uint32_t cellRef,
                 bool& frequencyPending);

// The per-tick step of every channel's active effect, channels in order, each after selecting its
// voice.
void RunTickEffects();

// PatternDelayRule::kRepeatsFineSlides, at each repeat of a row EEx holds: the fine slides of the
// row's cells (rowRef: the row's byte offset in the store) again, channels in order.
void RepeatFineSlides(std::uint32_t rowRef);

// Restarts the note of the cell at cellRef on channel c (E9y and EDy); the voice is selected.
void TriggerCell(std::uint8_t c, std::uint32_t cellRef);

}  // namespace qex
