#pragma once
// Access to the Gravis UltraSound card: finding it and bringing it up.
#include <cstdint>

namespace qex {

struct Gf1DeviceState {
  std::uint16_t gusBase = 0;      // GusBase: the card's base port, 0 when no card was found
  std::uint8_t activeVoices = 0;  // ActiveVoices
};
extern Gf1DeviceState Gf1Device;

// Searches the six base ports and brings the card up; afterwards Gf1Device.gusBase is 0 exactly
// when no card answered.
void InitCard();

}  // namespace qex
