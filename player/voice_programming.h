#pragma once
// The tick engine's decisions as GF1 register writes: a note start (addresses and voice mode), a
// period as the voice's frequency control, and a channel volume reached through the card's own
// volume ramp. Every operation acts on the voice last selected with SelectVoice.
//
// Timer context only (from PlayerTick).
#include <cstdint>

namespace qex {

// Restarts the selected voice on a sample: current volume 0, voice stopped, the settling pause,
// the current address (the sample's start plus startOffset), the loop start and end addresses
// when writeLoopAndEnd, then the sample's voice mode, which starts the voice.
void TriggerNote(std::uint8_t sample, std::uint32_t startOffset, bool writeLoopAndEnd);

// Ramps the selected voice to the GF1 volume of channel volume 0..64, from its present volume or
// as if it were silent; under ProTracker's rules sets it at once (VolumeRule).
void RampVolume(std::uint8_t volume, bool fromSilence);

// Frequency control := FrequencyTable[period] (0 for a period outside 110..880) under the intro's
// rules; the PAL clock's for the card's output rate under ProTracker's (PitchRule).
void WriteFrequency(std::uint16_t period);

// The selected voice's pan: 0 left .. 15 right.
void SetPan(std::uint8_t pan);

}  // namespace qex
