/*
 * Imitates a sound chip behind its I/O ports and logs register accesses. A program selects a voice
 * and a register, then uses a data port; both selections stay until replaced. Registers below 0x10
 * exist per voice, the others once, and two of those form the address for the DRAM port. Ramps
 * finish the moment they start, so no time needs to pass.
 */
#include "support/fake_gf1.h"

#include <cstdio>
#include <cstring>

namespace qex::test {

namespace {
constexpr std::uint16_t kVoiceSelect = 0x102, kRegisterSelect = 0x103, kDataLow = 0x104,
                        kDataHigh = 0x105, kDramData = 0x107;
}

// The logging switch is left alone, so logging stays on or off across a reset.
void FakeGf1::Reset(std::uint16_t base) {
  base_ = base;
  voice_ = 0;
  reg_ = 0;
  voices_ = {};
  globals_ = {};
  std::memset(memory_.data(), 0, memory_.size());
  log_.clear();
}

std::uint32_t FakeGf1::DramAddress() const {
  // The mask wraps the address into memory, which needs a size that is a power of two. Accesses do
  // not advance the address.
  return ((globals_[0x44] & 0x0F) << 16 | globals_[0x43]) & (kMemoryBytes - 1);
}

void FakeGf1::WriteRegister(std::uint16_t value, int width) {
  // The log keeps the voice number as written, while storage uses its low five bits: voice 33
  // shares registers with voice 1.
  if (logging_) log_.push_back({voice_, reg_, value, width, false});
  if (reg_ < 0x10) {
    auto& v = voices_[voice_ & 31];
    v[reg_] = value;
    // Ramp control with bits 0 and 1 clear starts the ramp; it completes at once.
    if (reg_ == 0x0D && (value & 0x03) == 0) {
      // Bit 6 picks the bound the ramp ends on. Bounds of 0x15 and 0x1500 both leave 0x1500 in
      // register 0x09.
      const std::uint16_t bound = (value & 0x40) != 0 ? v[0x07] : v[0x08];
      // 16-bit writes to the 8-bit ramp registers leave their value in the high byte.
      v[0x09] = static_cast<std::uint16_t>((bound > 0xFF ? bound >> 8 : bound) << 8);
    }
  } else {
    globals_[reg_] = value;
  }
}

std::uint16_t FakeGf1::ReadRegister(int width) {
  std::uint16_t value = 0;
  // A voice register is read back at its number plus 0x80, so 0x89 returns register 0x09.
  if (reg_ >= 0x80 && reg_ < 0x90) {
    value = voices_[voice_ & 31][reg_ - 0x80];
  } else {
    value = globals_[reg_];
  }
  // An 8-bit read of 0x1500 gives 0x15, but a value up to 0xFF comes back as it is.
  if (width == 8 && value > 0xFF) value = static_cast<std::uint16_t>(value >> 8);
  if (logging_) log_.push_back({voice_, reg_, value, width, true});
  return value;
}

void FakeGf1::Out8(std::uint16_t port, std::uint8_t value) {
  switch (port - base_) {
    case kVoiceSelect:
      voice_ = value;
      break;
    case kRegisterSelect:
      reg_ = value;
      break;
    case kDataHigh:
      WriteRegister(value, 8);
      break;
    case kDramData:
      memory_[DramAddress()] = value;
      break;
    default:
      break;
  }
}

std::uint8_t FakeGf1::In8(std::uint16_t port) {
  switch (port - base_) {
    case kDataHigh:
      return static_cast<std::uint8_t>(ReadRegister(8));
    case kDramData:
      return memory_[DramAddress()];
    case 0x006:
      return 0;
    default:
      return 0xFF;
  }
}

void FakeGf1::Out16(std::uint16_t port, std::uint16_t value) {
  if (port - base_ == kDataLow) {
    WriteRegister(value, 16);
    return;
  }
  IoDevice::Out16(port, value);
}

std::uint16_t FakeGf1::In16(std::uint16_t port) {
  if (port - base_ == kDataLow) return ReadRegister(16);
  return IoDevice::In16(port);
}

void PrintTo(const Gf1Access& a, std::ostream* out) {
  char text[64];
  std::snprintf(text, sizeof text, "v%d r0x%02x %s 0x%04x/%d", a.voice, a.reg,
                a.isRead ? "->" : "<-", a.value, a.width);
  *out << text;
}

std::vector<Gf1Access> FakeGf1::Writes() const {
  std::vector<Gf1Access> writes;
  for (const Gf1Access& a : log_)
    if (!a.isRead) writes.push_back(a);
  return writes;
}

std::vector<Gf1Access> FakeGf1::WritesForVoice(int voice) const {
  std::vector<Gf1Access> writes;
  // Global registers are dropped because they are logged with whatever voice was selected at the
  // time.
  for (const Gf1Access& a : log_)
    if (!a.isRead && a.voice == voice && a.reg < 0x10) writes.push_back(a);
  return writes;
}

}  // namespace qex::test
