/*
 * Holds the sequencer's shared state and the decisions that combine the rules with a module or
 * channel.
 */
#include "player/player_state.h"

#include "player/play_rules.h"
#include "player/player_tables.h"

namespace qex {

SequencerState Sequencer;

namespace {
constexpr std::uint8_t kSoundtrackerSamples = 15;
}  // namespace

bool PlaysAsSoundtracker() {
  return Rules.soundtracker == SoundtrackerRule::kSoundtrackers &&
         Module.sampleCount == kSoundtrackerSamples;
}

std::uint16_t NotePeriodFor(const ChannelState& ch, std::uint16_t cellPeriod) {
  if (Rules.pitch == PitchRule::kIntroFrequencyTable) return LookupNotePeriod(cellPeriod);
  // Period 428 is note 12 at finetune 0; a channel at finetune 1 plays it at 425.
  return kFinetunedPeriods[ch.finetune & 0x0F][ProTrackerNoteOf(cellPeriod)];
}

}  // namespace qex
