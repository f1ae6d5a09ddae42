/*
 * Puts a GF1 card on the PC's bus and makes it the sound source, and undoes both before the card
 * is freed.
 */
#include "host/common/machine_setup.h"

namespace qex::host {

SoundCardSetup::SoundCardSetup(machine::Pc& pc, const IntroOptions& options) : pc_(pc) {
  if (options.noCard) return;
  card_ = std::make_unique<machine::Gf1>(
      pc, machine::Gf1Config{options.cardBase, options.cardMemoryKiB * 1024});
  card_->MapOn(pc.bus);
  pc.SetSoundSource(card_.get());
}

SoundCardSetup::~SoundCardSetup() {
  if (!card_) return;
  pc_.SetSoundSource(nullptr);
  pc_.bus.Unmap(card_.get());
}

}  // namespace qex::host
