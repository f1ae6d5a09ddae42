#include "player/voice_programming.h"

#include <algorithm>

#include "player/gus_driver.h"
#include "player/module_loader.h"
#include "player/play_rules.h"
#include "player/player_tables.h"

namespace qex {

namespace {

void WriteAddress(std::uint8_t highRegister, std::uint32_t address) {
  WriteRegister16(highRegister, AddressHigh(address));
  WriteRegister16(static_cast<std::uint8_t>(highRegister + 1), AddressLow(address));
}

// Voice control bits 0 and 1: stopped, and stop.
constexpr std::uint8_t kVoiceStopped = 0x03;
// Volume ramp control: bit 0 and 1 stop the ramp; bit 6 ramps downwards.
constexpr std::uint8_t kRampStop = 0x03;
constexpr std::uint8_t kRampUp = 0x00;
constexpr std::uint8_t kRampDown = 0x40;

}  // namespace

void TriggerNote(std::uint8_t sample, std::uint32_t startOffset, bool writeLoopAndEnd) {
  const SampleInfo& info = Module.sampleTable[sample];
  // Silence and stop the voice before it is re-pointed: the chip plays a stopped voice's current
  // sample at its current volume.
  WriteRegister16(gf1reg::kCurrentVolume, 0);
  WriteRegister8(gf1reg::kVoiceControl, kVoiceStopped);
  Gf1Delay();
  // Safe deviation: a 9xx offset past the sample's last byte to play would start the voice outside
  // its sample; the start is held at that last byte instead, so the voice plays at most one byte of
  // it (a looping sample then goes on at its loop).
  const std::uint32_t start = std::min(info.dramStart + startOffset, info.dramEnd);
  WriteAddress(gf1reg::kCurrentHigh, start);
  if (writeLoopAndEnd) {
    WriteAddress(gf1reg::kLoopStartHigh, info.dramLoopStart);
    WriteAddress(gf1reg::kEndHigh, info.dramEnd);
  }
  WriteRegister8(gf1reg::kVoiceControl, info.voiceMode);
}

void RampVolume(std::uint8_t volume, bool fromSilence) {
  // Safe deviation: the index is held at 64, the table's last entry, whatever GlobalVolume is.
  const std::uint32_t index = std::min<std::uint32_t>((volume * Module.globalVolume) >> 7, 64);
  if (Rules.volume == VolumeRule::kLinearAtOnce) {
    WriteRegister8(gf1reg::kRampControl, kRampStop);
    WriteRegister16(gf1reg::kCurrentVolume, LinearVolumes[index]);
    return;
  }
  const std::uint16_t target = VolumeCurve[index];
  const std::uint16_t current =
      fromSilence ? 0 : ReadRegister16(gf1reg::kCurrentVolume + gf1reg::kReadOffset);
  WriteRegister8(gf1reg::kRampControl, kRampStop);
  // Ramp start and end are 8-bit registers that take the high byte of a 16-bit write.
  std::uint8_t direction;
  if (target >= current) {
    WriteRegister16(gf1reg::kRampStart, current);
    WriteRegister16(gf1reg::kRampEnd, target);
    direction = kRampUp;
  } else {
    WriteRegister16(gf1reg::kRampStart, target);
    WriteRegister16(gf1reg::kRampEnd, current);
    direction = kRampDown;
  }
  // The ramp runs from the voice's present volume towards the target at the rate that card
  // bring-up set (0x3F) and stops there.
  WriteRegister8(gf1reg::kRampControl, direction);
}

void WriteFrequency(std::uint16_t period) {
  const std::uint16_t control = Rules.pitch == PitchRule::kIntroFrequencyTable
                                    ? FrequencyOf(period)
                                    : PalFrequencyControl(period, GusDriver.activeVoices);
  WriteRegister16(gf1reg::kFrequencyControl, control);
}

void SetPan(std::uint8_t pan) {
  WriteRegister8(gf1reg::kPan, static_cast<std::uint8_t>(pan & 0x0F));
}

}  // namespace qex
