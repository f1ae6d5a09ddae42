/*
 * Translates the parsed options into the configurations of the PC and its card, and ties a card to
 * a PC for the lifetime of a SoundCardSetup.
 */
#include "host/run/machine_setup.h"

#include <unistd.h>

#include <chrono>
#include <ctime>

namespace qex::host {

std::uint32_t HostTimeOfDayHundredths() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto sinceSecond =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  // 13:05:07.890 gives ((13 * 60 + 5) * 60 + 7) * 100 + 89 = 4710789; the last millisecond digit
  // is cut off, not rounded.
  return static_cast<std::uint32_t>(
      ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 100 + sinceSecond / 10);
}

machine::PcConfig PcConfigFor(const IntroOptions& options) {
  machine::PcConfig config;
  config.dataDirectory = options.dataDirectory;
  config.heapBytes = options.heapKiB * 1024;
  // The argument of value_or is evaluated even when a seed is given; the host's time is then
  // dropped.
  config.timeOfDayHundredths = options.seedHundredths.value_or(HostTimeOfDayHundredths());
  config.consoleOut = stdout;
  config.consoleIsTerminal = isatty(STDOUT_FILENO) != 0;
  return config;
}

std::optional<machine::Gf1Config> CardConfigFor(const IntroOptions& options) {
  if (options.noCard) return std::nullopt;
  return machine::Gf1Config{options.cardBase, options.cardMemoryKiB * 1024};
}

SoundCardSetup::SoundCardSetup(machine::Pc& pc, std::optional<machine::Gf1Config> config)
    : pc_(pc) {
  if (!config) return;
  card_ = std::make_unique<machine::Gf1>(pc, *config);
  card_->MapOn(pc.bus);
  pc.SetSoundSource(card_.get());
}

SoundCardSetup::~SoundCardSetup() {
  if (!card_) return;
  // The PC was handed raw pointers to the card, so both are withdrawn here, before card_ frees it.
  pc_.SetSoundSource(nullptr);
  pc_.bus.Unmap(card_.get());
}

}  // namespace qex::host
