#pragma once
// Watches the sound card's ports and checks every voice start against the loaded module's
// samples: the voice must start inside one sample's card memory, with that sample's end address
// and, for a looping sample, a loop start between the byte before the sample (where a loop from
// the sample's first byte starts, so that the loop is exactly as long as the file says) and its
// end. A voice parked on the empty sample starts at address 0 with end 0.
//
// Works on any card behind the ports (the stand-in or the model). Intro thread and timer context,
// one at a time, as the bus is used.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/io_bus.h"

namespace qex::test {

class VoiceRangeChecker : public machine::IoObserver {
 public:
  explicit VoiceRangeChecker(std::uint16_t base = 0x220) : base_(base) {}
  void OnAccess(std::uint16_t port, int width, bool isWrite, std::uint16_t value) override;

  std::uint64_t StartsChecked() const { return starts_; }
  // One line per start outside its sample (the first few).
  const std::vector<std::string>& Violations() const { return violations_; }

 private:
  struct Voice {
    std::array<std::uint16_t, 16> regs{};
  };
  void CheckStart(int voice);

  std::uint16_t base_;
  std::uint8_t voice_ = 0;
  std::uint8_t reg_ = 0;
  std::array<Voice, 32> voices_{};
  std::uint64_t starts_ = 0;
  std::vector<std::string> violations_;
};

}  // namespace qex::test
