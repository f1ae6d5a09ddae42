#pragma once
// The GF1's port map, register numbers and register bitfields, as the chip decodes them.
#include <cstdint>

#include "machine/time.h"

namespace qex::machine::gf1 {

// Port offsets from the card's base port. The card decodes base+0x000..0x00F and
// base+0x100..0x10F; the ports not listed here are not modelled (reads give 0xFF).
inline constexpr std::uint16_t kMixControlPort = 0x000;  // write only
inline constexpr std::uint16_t kIrqStatusPort = 0x006;   // read only
inline constexpr std::uint16_t kVoiceSelectPort = 0x102;
inline constexpr std::uint16_t kRegisterSelectPort = 0x103;
inline constexpr std::uint16_t kDataLowPort =
    0x104;  // low byte, or the whole word on a 16-bit access
inline constexpr std::uint16_t kDataHighPort = 0x105;  // high byte; 8-bit registers live here
inline constexpr std::uint16_t kDramDataPort = 0x107;  // the byte at the DRAM address (0x43/0x44)
inline constexpr std::uint16_t kLowRangeSize = 0x10;   // base+0x000..0x00F
inline constexpr std::uint16_t kHighRangeStart = 0x100;
inline constexpr std::uint16_t kHighRangeSize = 0x10;  // base+0x100..0x10F

// Register numbers. Voice registers 0x00-0x0E are read at their number + 0x80; the global
// registers 0x41-0x4C are read at their own number.
namespace reg {
inline constexpr std::uint8_t kVoiceControl = 0x00;
inline constexpr std::uint8_t kFrequencyControl = 0x01;
inline constexpr std::uint8_t kLoopStartHigh = 0x02;
inline constexpr std::uint8_t kLoopStartLow = 0x03;
inline constexpr std::uint8_t kEndHigh = 0x04;
inline constexpr std::uint8_t kEndLow = 0x05;
inline constexpr std::uint8_t kRampRate = 0x06;
inline constexpr std::uint8_t kRampStart = 0x07;
inline constexpr std::uint8_t kRampEnd = 0x08;
inline constexpr std::uint8_t kCurrentVolume = 0x09;
inline constexpr std::uint8_t kCurrentHigh = 0x0A;
inline constexpr std::uint8_t kCurrentLow = 0x0B;
inline constexpr std::uint8_t kPan = 0x0C;
inline constexpr std::uint8_t kRampControl = 0x0D;
inline constexpr std::uint8_t kActiveVoices = 0x0E;
inline constexpr std::uint8_t kLastVoiceRegister = 0x0D;
inline constexpr std::uint8_t kDmaControl = 0x41;
inline constexpr std::uint8_t kDmaAddress = 0x42;
inline constexpr std::uint8_t kDramAddressLow = 0x43;
inline constexpr std::uint8_t kDramAddressHigh = 0x44;
inline constexpr std::uint8_t kTimerControl = 0x45;
inline constexpr std::uint8_t kSamplingControl = 0x49;
inline constexpr std::uint8_t kReset = 0x4C;
inline constexpr std::uint8_t kReadOffset = 0x80;
inline constexpr std::uint8_t kInterruptSource = 0x8F;  // read only
}  // namespace reg

// True for the registers that carry 16 bits (through the data low port as one word); every
// other register is 8 bits wide and lives in the high byte.
constexpr bool IsWordRegister(std::uint8_t r) {
  const std::uint8_t voiceReg = r >= reg::kReadOffset && r < reg::kInterruptSource
                                    ? static_cast<std::uint8_t>(r - reg::kReadOffset)
                                    : r;
  return (voiceReg >= reg::kFrequencyControl && voiceReg <= reg::kEndLow) ||
         (voiceReg >= reg::kCurrentVolume && voiceReg <= reg::kCurrentLow) ||
         r == reg::kDmaAddress || r == reg::kDramAddressLow;
}

// Voice control (0x00, read at 0x80).
namespace voice_control {
inline constexpr std::uint8_t kStopped = 0x01;  // set by the chip at the end of a one-shot sample
inline constexpr std::uint8_t kStop = 0x02;     // halts the voice while set
inline constexpr std::uint8_t kSixteenBit = 0x04;  // kept and read back; the model plays 8-bit data
inline constexpr std::uint8_t kLoop = 0x08;        // loop enable
inline constexpr std::uint8_t kBidirectional = 0x10;
inline constexpr std::uint8_t kIrqEnable = 0x20;   // wave interrupt enable
inline constexpr std::uint8_t kDecreasing = 0x40;  // direction; flipped at a bidirectional bounce
inline constexpr std::uint8_t kIrqPending = 0x80;  // read only
inline constexpr std::uint8_t kHalted = kStopped | kStop;
}  // namespace voice_control

// Volume ramp control (0x0D, read at 0x8D).
namespace ramp_control {
inline constexpr std::uint8_t kStopped = 0x01;  // set by the chip at the end of a ramp
inline constexpr std::uint8_t kStop = 0x02;
inline constexpr std::uint8_t kRollover = 0x04;  // acts on the wave: run on past the end address
inline constexpr std::uint8_t kLoop = 0x08;
inline constexpr std::uint8_t kBidirectional = 0x10;
inline constexpr std::uint8_t kIrqEnable = 0x20;
inline constexpr std::uint8_t kDecreasing = 0x40;
inline constexpr std::uint8_t kIrqPending = 0x80;  // read only
inline constexpr std::uint8_t kHalted = kStopped | kStop;
}  // namespace ramp_control

// Reset register (0x4C).
namespace reset {
inline constexpr std::uint8_t kRun = 0x01;  // 0 holds the chip in reset
inline constexpr std::uint8_t kDacEnable = 0x02;
inline constexpr std::uint8_t kMasterIrqEnable = 0x04;
inline constexpr std::uint8_t kSounding = kRun | kDacEnable;  // both needed for any output
}  // namespace reset

// Mix control port (base+0x000).
namespace mix_control {
inline constexpr std::uint8_t kLineInOff = 0x01;
inline constexpr std::uint8_t kLineOutOff = 0x02;  // mutes the output
inline constexpr std::uint8_t kMicrophoneOn = 0x04;
inline constexpr std::uint8_t kLatchesEnable = 0x08;
}  // namespace mix_control

// IRQ status port (base+0x006).
namespace irq_status {
inline constexpr std::uint8_t kWave = 0x20;  // a voice's wave interrupt is pending
inline constexpr std::uint8_t kRamp = 0x40;  // a voice's volume ramp interrupt is pending
}  // namespace irq_status

// Interrupt source (0x8F): bits 4-0 the voice; bits 7 and 6 are clear while that voice's wave or
// ramp interrupt is pending; bit 5 reads 1.
namespace interrupt_source {
inline constexpr std::uint8_t kVoiceMask = 0x1F;
inline constexpr std::uint8_t kAlwaysSet = 0x20;
inline constexpr std::uint8_t kNoRampIrq = 0x40;
inline constexpr std::uint8_t kNoWaveIrq = 0x80;
}  // namespace interrupt_source

// Positions: 20.9 fixed point (20-bit byte address, 9 fraction bits) in 29 bits. A register pair
// holds bits 28-16 in the high register's bits 12-0 and bits 15-0 in the low register.
inline constexpr std::uint32_t kPositionMask = 0x1FFF'FFFF;
inline constexpr int kFractionBits = 9;
// Loop start and end keep only 4 of the fraction bits (20.4): low register bits 4-0 read 0.
inline constexpr std::uint32_t kBoundMask = kPositionMask & ~std::uint32_t{0x1F};

inline constexpr int kVoiceCount = 32;
inline constexpr int kMinActiveVoices = 14;
// The chip runs 617,400 voice slots a second (9.8784 MHz / 16): 14 voices give 44,100 frames.
inline constexpr std::uint32_t kSlotsPerSecond = 617'400;
inline constexpr auto kSlotsPerOutputSample =
    static_cast<std::uint32_t>(kSlotsPerSecond / kOutputRateHz);  // 14

inline constexpr std::uint32_t kMemoryBankBytes = 256 * 1024;  // banks chosen by address bits 19-18
inline constexpr std::uint32_t kMaxMemoryBytes = 1024 * 1024;

}  // namespace qex::machine::gf1
