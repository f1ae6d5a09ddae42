/*
 * Drives the GF1 chip through port accesses relative to one shared base address. A register access
 * takes two steps: a select port latches the target, then a data port carries the value, so
 * another access slipped in between would redirect it. InitCard comes first, trying each base with
 * ProbeCard and then resetting the chip and silencing its voices. Card memory is reached by
 * loading an address through two registers and moving the byte through a separate data port.
 */
#include "player/gus_driver.h"

#include <algorithm>

#include "platform/ports.h"

namespace qex {

GusDriverState GusDriver;

namespace {
// Reads gusBase at every call, so ProbeCard tests whichever base InitCard has just stored. With
// gusBase 0 the result is an unrelated system port, so a card must have been found before other
// callers use these functions.
std::uint16_t Port(std::uint16_t offset) {
  return static_cast<std::uint16_t>(GusDriver.gusBase + offset);
}
}  // namespace

// The selection persists: voice register accesses go to this voice until another is selected.
void SelectVoice(std::uint8_t voice) {
  PortOut8(Port(kVoiceSelectPort), voice);
}

void WriteRegister8(std::uint8_t reg, std::uint8_t value) {
  PortOut8(Port(kRegisterSelectPort), reg);
  PortOut8(Port(kDataHighPort), value);
}

void WriteRegister16(std::uint8_t reg, std::uint16_t value) {
  PortOut8(Port(kRegisterSelectPort), reg);
  PortOut16(Port(kDataLowPort), value);
}

std::uint8_t ReadRegister8(std::uint8_t reg) {
  PortOut8(Port(kRegisterSelectPort), reg);
  return PortIn8(Port(kDataHighPort));
}

std::uint16_t ReadRegister16(std::uint8_t reg) {
  PortOut8(Port(kRegisterSelectPort), reg);
  return PortIn16(Port(kDataLowPort));
}

void Gf1Delay() {
  for (int i = 0; i < 7; ++i) PortIn8(Port(kDataHighPort));
}

namespace {
// Splits the address into 16 low bits and a 4-bit bank: 0x10000 becomes low 0, bank 1.
void SetDramAddress(std::uint32_t address) {
  WriteRegister16(gf1reg::kDramAddressLow, static_cast<std::uint16_t>(address & 0xFFFF));
  WriteRegister8(gf1reg::kDramAddressHigh, static_cast<std::uint8_t>((address >> 16) & 0x0F));
}
}  // namespace

void PokeDram(std::uint32_t address, std::uint8_t value) {
  SetDramAddress(address);
  PortOut8(Port(kDramDataPort), value);
}

std::uint8_t PeekDram(std::uint32_t address) {
  SetDramAddress(address);
  return PortIn8(Port(kDramDataPort));
}

bool ProbeCard() {
  WriteRegister8(gf1reg::kReset, 0);
  Gf1Delay();
  Gf1Delay();
  WriteRegister8(gf1reg::kReset, 1);
  PokeDram(0x00000, 0xAA);
  // Must follow the write of 0xAA, so that folded memory overwrites it before the read.
  PokeDram(0x10000, 0x55);
  const std::uint8_t v = PeekDram(0x00000);
  PokeDram(0x00000, 0);
  WriteRegister8(gf1reg::kReset, 0);
  // A card whose address 0x10000 folds onto address 0 reads back 0x55 and fails.
  return v == 0xAA;
}

void InitCard() {
  bool found = false;
  for (std::uint16_t base : kGusBases) {
    GusDriver.gusBase = base;
    if (ProbeCard()) {
      found = true;
      break;
    }
  }
  if (!found) {
    GusDriver.gusBase = 0;
    return;
  }
  GusDriver.activeVoices = 32;
  SetMixControl(2);  // line output off while resetting
  WriteRegister8(gf1reg::kReset, 1);
  Gf1Delay();
  WriteRegister8(gf1reg::kReset, 7);
  WriteRegister8(gf1reg::kActiveVoices, 0xDF);
  WriteRegister8(gf1reg::kDmaControl, 0);
  WriteRegister8(gf1reg::kTimerControl, 0);
  WriteRegister8(gf1reg::kSamplingControl, 0);
  // The chip takes the count less one with the top two bits set: 32 gives 31 | 0xC0 = 0xDF.
  WriteRegister8(gf1reg::kActiveVoices,
                 static_cast<std::uint8_t>((GusDriver.activeVoices - 1) | 0xC0));
  // These reads discard their values; reading the status registers clears interrupts still
  // pending.
  PortIn8(Port(kIrqStatusPort));
  ReadRegister8(gf1reg::kDmaControl);
  ReadRegister8(gf1reg::kSamplingControl);
  ReadRegister8(gf1reg::kInterruptSource);
  for (int voice = 31; voice >= 0; --voice) {
    SelectVoice(static_cast<std::uint8_t>(voice));
    WriteRegister8(gf1reg::kVoiceControl, 3);
    WriteRegister8(gf1reg::kRampControl, 3);
  }
  ReadRegister8(gf1reg::kDmaControl);
  ReadRegister8(gf1reg::kSamplingControl);
  ReadRegister8(gf1reg::kInterruptSource);
  WriteRegister8(gf1reg::kReset, 7);
  // Volumes go to zero before the output is switched on below.
  for (int voice = 0; voice < GusDriver.activeVoices; ++voice) {
    SelectVoice(static_cast<std::uint8_t>(voice));
    WriteRegister8(gf1reg::kRampRate, 0x3F);
    WriteRegister16(gf1reg::kCurrentVolume, 0);
  }
  SetMixControl(0);  // output on
}

void SetVoicePan(std::uint8_t voice, std::uint8_t pan) {
  SelectVoice(voice);
  WriteRegister8(gf1reg::kPan, pan);
}

void StopVoice(std::uint8_t voice) {
  SelectVoice(voice);
  const std::uint8_t x = ReadRegister8(gf1reg::kVoiceControl + gf1reg::kReadOffset);
  WriteRegister8(gf1reg::kVoiceControl, static_cast<std::uint8_t>(x | 3));
  Gf1Delay();
  // The chip itself updates this register while a voice runs, so the stop bits are written again
  // after a pause. This write also drops bit 5, the voice's interrupt enable: x = 0x24 gives 0x27,
  // then 0x07.
  WriteRegister8(gf1reg::kVoiceControl, static_cast<std::uint8_t>((x & 0xDF) | 3));
}

void SetMixControl(std::uint8_t value) {
  PortOut8(Port(kMixControlPort), value);
}

void UploadToDram(const std::uint8_t* source, std::uint32_t address, std::uint16_t count,
                  std::uint8_t xorMask) {
  WriteRegister8(gf1reg::kDramAddressHigh, static_cast<std::uint8_t>((address >> 16) & 0x0F));
  // Byte by byte as WriteRegister8, WriteRegister16 and PortOut8 write them, handed to the ports a
  // stretch of bytes at a time.
  constexpr std::size_t kRunWrites = 3 * 128;
  // A byte starts with n at most 383 and adds at most 5 entries, so n never passes 388.
  PortWrite run[kRunWrites + 5];  // room for a byte that changes the bank
  std::size_t n = 0;
  const std::uint16_t select = Port(kRegisterSelectPort), dataLow = Port(kDataLowPort),
                      dataHigh = Port(kDataHighPort), dramData = Port(kDramDataPort);
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t a = (address + k) & 0xFFFFF;
    // The bank is rewritten only when the low 16 bits wrap: from 0x2FFFE, k = 2 reaches 0x30000
    // and selects bank 3. The first byte's bank was set before the loop.
    if (k > 0 && (a & 0xFFFF) == 0) {
      run[n++] = {select, gf1reg::kDramAddressHigh, 8};
      run[n++] = {dataHigh, static_cast<std::uint16_t>((a >> 16) & 0x0F), 8};
    }
    run[n++] = {select, gf1reg::kDramAddressLow, 8};
    run[n++] = {dataLow, static_cast<std::uint16_t>(a & 0xFFFF), 16};
    run[n++] = {dramData, static_cast<std::uint8_t>(source[k] ^ xorMask), 8};
    if (n >= kRunWrites) {
      PortOutRun(run, n);
      n = 0;
    }
  }
  if (n > 0) PortOutRun(run, n);
}

void SetActiveVoices(std::uint8_t count) {
  // Safe deviation: counts above 32 are never used; the chip has 32 voices, so they are held at 32.
  GusDriver.activeVoices = std::clamp<std::uint8_t>(count, 14, 32);
  // A count of 4 is raised to 14 and written as 13 | 0xC0 = 0xCD. The GF1's output rate depends on
  // this number, so voice frequencies must be worked out for the stored count.
  WriteRegister8(gf1reg::kActiveVoices,
                 static_cast<std::uint8_t>((GusDriver.activeVoices - 1) | 0xC0));
}

}  // namespace qex
