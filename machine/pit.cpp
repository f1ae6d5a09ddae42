/*
 * Turns port bytes into a divisor and the instant its period began; expiries and counts read back
 * are computed from these two, with no counter stepped. Expire must be called once for each expiry
 * reached, since it alone moves the period on while the channel runs.
 */
#include "machine/pit.h"

namespace qex::machine {

void Pit::Out8(std::uint16_t port, std::uint8_t value) {
  if (port == kControlPort) {
    // Bits 7-6 select the channel and bits 5-4 the access mode: 0x36 gives channel 0, low byte
    // then high.
    const int channel = value >> 6;
    if (channel != 0) return;  // channels 1 and 2 drive no interrupt; not modelled
    const int access = (value >> 4) & 3;
    if (access == 0) {  // counter latch command
      const Ticks elapsed = (time_.Now() - periodStart_) / kTicksPerPitClock;
      // Counts down from the divisor; a full 65,536 becomes 0 in 16 bits, and one clock later
      // 65,535.
      latchedCount_ = static_cast<std::uint16_t>(divisor_ - elapsed % divisor_);
      latched_ = true;
      readHighByte_ = false;
      return;
    }
    accessMode_ = access;
    expectHighByte_ = false;
    controlWordPending_ = true;
    counting_ = false;  // the counter waits for its new count
    return;
  }
  if (port != kChannel0Port) return;

  std::uint16_t count = 0;
  bool complete = false;
  if (accessMode_ == 1) {
    count = value;
    complete = true;
  } else if (accessMode_ == 2) {
    count = static_cast<std::uint16_t>(value << 8);
    complete = true;
  } else if (!expectHighByte_) {
    lowByte_ = value;
    expectHighByte_ = true;
  } else {
    count = static_cast<std::uint16_t>(lowByte_ | (value << 8));
    expectHighByte_ = false;
    complete = true;
  }
  if (!complete) return;

  const std::uint32_t divisor = count == 0 ? kStandardDivisor : count;
  if (controlWordPending_ || !counting_) {
    // Both divisors are set, or the next Expire would bring back an older one.
    divisor_ = nextDivisor_ = divisor;
    periodStart_ = time_.Now();
    counting_ = true;
    controlWordPending_ = false;
  } else {
    nextDivisor_ = divisor;
  }
}

std::uint8_t Pit::In8(std::uint16_t port) {
  if (port != kChannel0Port) return 0xFF;
  std::uint16_t count;
  if (latched_) {
    count = latchedCount_;
  } else {
    const Ticks elapsed = counting_ ? (time_.Now() - periodStart_) / kTicksPerPitClock : 0;
    count = static_cast<std::uint16_t>(divisor_ - elapsed % divisor_);
  }
  const bool high = readHighByte_;
  readHighByte_ = !readHighByte_;
  if (high) latched_ = false;
  return static_cast<std::uint8_t>(high ? count >> 8 : count & 0xFF);
}

void Pit::Expire() {
  // Adds the period just ended, so the old divisor must still be in place. Stepping from the
  // previous start, not from Now, keeps a late call from causing drift.
  periodStart_ += Period();
  divisor_ = nextDivisor_;
}

}  // namespace qex::machine
