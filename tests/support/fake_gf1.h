#pragma once
// A stand-in for the sound card in the player's tests: a GF1 register file and 1 MiB of card
// memory behind the ports at one base, enough for the card's detection, the sample uploads and the
// player's read-backs, with a log of every register access by voice. It makes no sound; a volume
// ramp completes at once (the current volume jumps to the ramp's bound), which is what the
// player's next read-back of the volume sees on the chip once the ramp has run.
#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

#include "machine/io_bus.h"
#include "machine/pc.h"

namespace qex::test {

struct Gf1Access {
  std::uint8_t voice = 0;  // the voice selected at the time
  std::uint8_t reg = 0;    // the register selected (reads: number + 0x80)
  std::uint16_t value = 0;
  int width = 8;
  bool isRead = false;
  friend bool operator==(const Gf1Access&, const Gf1Access&) = default;
};
// As gtest prints it: "v3 r0x0d <- 0x40/8".
void PrintTo(const Gf1Access& a, std::ostream* out);

class FakeGf1 : public machine::IoDevice {
 public:
  static constexpr std::uint32_t kMemoryBytes = 1 << 20;

  explicit FakeGf1(std::uint16_t base = 0x220) : base_(base), memory_(kMemoryBytes, 0) {}

  // Maps the card's ports on the machine's bus.
  void Attach(machine::Pc& pc) {
    pc.bus.Map(base_, static_cast<std::uint16_t>(base_ + 0x107), this);
  }

  void Out8(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t In8(std::uint16_t port) override;
  void Out16(std::uint16_t port, std::uint16_t value) override;
  std::uint16_t In16(std::uint16_t port) override;

  // The value last written to a voice register (8-bit registers as written).
  std::uint16_t VoiceRegister(int voice, int reg) const { return voices_[voice][reg & 0x0F]; }
  std::uint8_t GlobalRegister8(int reg) const { return static_cast<std::uint8_t>(globals_[reg]); }
  void SetCurrentVolume(int voice, std::uint16_t value) { voices_[voice][0x09] = value; }
  const std::vector<std::uint8_t>& Memory() const { return memory_; }

  // Every register access since the last ClearLog, in order.
  const std::vector<Gf1Access>& Log() const { return log_; }
  std::vector<Gf1Access> Writes() const;
  std::vector<Gf1Access> WritesForVoice(int voice) const;
  void ClearLog() { log_.clear(); }
  // Without a log the card is faster, for a fuzz target that runs it thousands of times a second.
  void SetLogging(bool on) { logging_ = on; }
  // Back to a new card's state at `base`, keeping its memory's allocation.
  void Reset(std::uint16_t base);

 private:
  void WriteRegister(std::uint16_t value, int width);
  std::uint16_t ReadRegister(int width);
  std::uint32_t DramAddress() const;

  std::uint16_t base_;
  std::uint8_t voice_ = 0;
  std::uint8_t reg_ = 0;
  std::array<std::array<std::uint16_t, 16>, 32> voices_{};
  std::array<std::uint16_t, 256> globals_{};
  std::vector<std::uint8_t> memory_;
  std::vector<Gf1Access> log_;
  bool logging_ = true;
};

}  // namespace qex::test
