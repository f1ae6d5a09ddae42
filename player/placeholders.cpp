// Stand-ins for the module player until it is written: no card is ever found.
#include "player/gf1_device.h"
#include "player/module_loader.h"
#include "player/player_lifetime.h"

namespace qex {

Gf1DeviceState Gf1Device;

void InitCard() {
  Gf1Device.gusBase = 0;
}
int LoadModule(std::string_view) {
  return 1;
}
void StartPlayback() {}
void StopPlayback() {}
void ReleasePlayer() {}

}  // namespace qex
