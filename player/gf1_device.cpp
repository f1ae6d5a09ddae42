// Stand-in until the card access is written: no card is ever found.
#include "player/gf1_device.h"

namespace qex {

Gf1DeviceState Gf1Device;

void InitCard() {
  Gf1Device.gusBase = 0;
}

}  // namespace qex
