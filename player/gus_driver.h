#pragma once
// The intro's driver of the Gravis UltraSound card, through its ports: the register protocol,
// card memory, finding the card and bringing it up, and a few voice and global settings.
//
// Intro thread before the timer hook is installed and after it is removed; timer context while it
// is installed. The voice and register selects are shared chip state, so the two never overlap.
#include <cstdint>

namespace qex {

struct GusDriverState {
  std::uint16_t gusBase = 0;      // GusBase: the card's base port, 0 when no card was found
  std::uint8_t activeVoices = 0;  // ActiveVoices: voices the GF1 is told to run
};
extern GusDriverState GusDriver;

inline constexpr std::uint16_t kGusBases[6] = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260};

// Port offsets from GusBase.
inline constexpr std::uint16_t kMixControlPort = 0x000;
inline constexpr std::uint16_t kIrqStatusPort = 0x006;
inline constexpr std::uint16_t kVoiceSelectPort = 0x102;
inline constexpr std::uint16_t kRegisterSelectPort = 0x103;
inline constexpr std::uint16_t kDataLowPort = 0x104;
inline constexpr std::uint16_t kDataHighPort = 0x105;
inline constexpr std::uint16_t kDramDataPort = 0x107;

// GF1 registers.
namespace gf1reg {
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
inline constexpr std::uint8_t kDmaControl = 0x41;
inline constexpr std::uint8_t kDramAddressLow = 0x43;
inline constexpr std::uint8_t kDramAddressHigh = 0x44;
inline constexpr std::uint8_t kTimerControl = 0x45;
inline constexpr std::uint8_t kSamplingControl = 0x49;
inline constexpr std::uint8_t kReset = 0x4C;
inline constexpr std::uint8_t kReadOffset = 0x80;  // a register is read at its number + 0x80
inline constexpr std::uint8_t kInterruptSource = 0x8F;
}  // namespace gf1reg

// The register protocol: select, then data through the high port (8-bit registers) or the low
// port as one 16-bit access (16-bit registers).
void SelectVoice(std::uint8_t voice);
void WriteRegister8(std::uint8_t reg, std::uint8_t value);
void WriteRegister16(std::uint8_t reg, std::uint16_t value);
std::uint8_t ReadRegister8(std::uint8_t reg);
std::uint16_t ReadRegister16(std::uint8_t reg);

// A 20-bit card address as the voice registers' high and low parts.
constexpr std::uint16_t AddressHigh(std::uint32_t address) {
  return static_cast<std::uint16_t>((address >> 7) & 0x1FFF);
}
constexpr std::uint16_t AddressLow(std::uint32_t address) {
  return static_cast<std::uint16_t>((address & 0x7F) << 9);
}

// Seven reads of the data high port: the chip's settling pause.
void Gf1Delay();
void PokeDram(std::uint32_t address, std::uint8_t value);
std::uint8_t PeekDram(std::uint32_t address);
// True when a card answers at the current GusBase; leaves the chip in reset.
bool ProbeCard();
// Scans the six base ports and brings the first card that answers up; GusBase 0 without one.
void InitCard();
void SetVoicePan(std::uint8_t voice, std::uint8_t pan);
void StopVoice(std::uint8_t voice);
void SetMixControl(std::uint8_t value);
// Copies count bytes (1 to 65,535), each XORed with xorMask, to card memory from address on.
void UploadToDram(const std::uint8_t* source, std::uint32_t address, std::uint16_t count,
                  std::uint8_t xorMask);
// ActiveVoices := max(count, 14), capped at the chip's 32 voices.
void SetActiveVoices(std::uint8_t count);

}  // namespace qex
