#pragma once
// Setting up the software PC as the intro's options ask, shared by the front ends.
#include <cstdint>
#include <memory>
#include <optional>

#include "host/options/options.h"
#include "machine/gf1.h"
#include "machine/pc.h"

namespace qex::host {

// The host's time of day, hundredths of a second since midnight.
std::uint32_t HostTimeOfDayHundredths();

// The PC of the options: data directory, heap, the time of day at power-on (--seed, or the
// host's), and the text screen on standard output.
machine::PcConfig PcConfigFor(const IntroOptions& options);

// The sound card of --card-base and --card-memory; none with --no-card.
std::optional<machine::Gf1Config> CardConfigFor(const IntroOptions& options);

// A sound card put into a PC: mapped on its bus and made its sound source. Destruction takes it
// out again (back to silence), so the object must not outlive the PC. Intro thread, before the
// PC runs and after it has stopped.
class SoundCardSetup {
 public:
  // The card of `config`; none (and nothing changes) without one.
  SoundCardSetup(machine::Pc& pc, std::optional<machine::Gf1Config> config);
  SoundCardSetup(machine::Pc& pc, const IntroOptions& options)
      : SoundCardSetup(pc, CardConfigFor(options)) {}
  ~SoundCardSetup();
  SoundCardSetup(const SoundCardSetup&) = delete;
  SoundCardSetup& operator=(const SoundCardSetup&) = delete;

  // The card, or null without one.
  machine::Gf1* Card() const { return card_.get(); }

 private:
  machine::Pc& pc_;
  std::unique_ptr<machine::Gf1> card_;
};

}  // namespace qex::host
