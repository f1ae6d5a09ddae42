#pragma once
// Channel 0 of the 8253/8254 programmable interval timer, clocked at 1,193,180 Hz, as the PC wires
// it: its output raises IRQ 0. Ports 0x40 (channel 0 data) and 0x43 (control word).
//
// Counting model: the channel fires every `divisor` input clocks (a divisor of 0 counts 65,536).
// Writing a control word for channel 0 stops the count until a complete new divisor is written;
// counting then restarts from that instant, so the first interrupt comes one full period after the
// divisor's last byte. A divisor written without a new control word takes effect from the next
// count, that is at the next reload. The channel runs at the standard divisor 65,536 from power-on.
#include <cstdint>

#include "machine/io_bus.h"
#include "machine/time.h"

namespace qex::machine {

class Pit : public IoDevice {
 public:
  static constexpr std::uint16_t kChannel0Port = 0x40;
  static constexpr std::uint16_t kControlPort = 0x43;
  static constexpr std::uint32_t kStandardDivisor = 65'536;

  explicit Pit(const TimeSource& time) : time_(time) {}

  void Out8(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t In8(std::uint16_t port) override;

  // Instant of the next interrupt request; kNever while the channel is stopped.
  static constexpr Ticks kNever = ~Ticks{0};
  Ticks NextExpiry() const { return counting_ ? periodStart_ + Period() : kNever; }
  // The clock has reached NextExpiry(): the counter reloads and the next period begins.
  void Expire();

  std::uint32_t Divisor() const { return divisor_; }
  Ticks Period() const { return Ticks{divisor_} * kTicksPerPitClock; }

 private:
  const TimeSource& time_;
  std::uint32_t divisor_ = kStandardDivisor;
  std::uint32_t nextDivisor_ = kStandardDivisor;  // loaded at the next reload
  bool counting_ = true;
  Ticks periodStart_ = 0;
  // Access state of the lobyte/hibyte protocol.
  int accessMode_ = 3;  // 1 low byte only, 2 high byte only, 3 low then high
  bool expectHighByte_ = false;
  std::uint8_t lowByte_ = 0;
  bool controlWordPending_ = false;  // a control word was written; restart on the full count
  bool latched_ = false;
  std::uint16_t latchedCount_ = 0;
  bool readHighByte_ = false;
};

}  // namespace qex::machine
