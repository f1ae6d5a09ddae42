// Stand-in until the player is written.
#include "player/player_lifetime.h"

namespace qex {

void StartPlayback() {}
void StopPlayback() {}
void ReleasePlayer() {}

}  // namespace qex
