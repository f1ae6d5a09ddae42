#include "player/player_state.h"

namespace qex {

SequencerState Sequencer;

}  // namespace qex
