#pragma once
// One sample's arithmetic on the chip, shared by a voice (gf1_voice.h) and the mixer's inner
// loops (gf1_mix.h): the interpolation between two bytes of card memory and the gain.
#include <cstdint>

#include "machine/gf1_registers.h"

namespace qex::machine::gf1 {

// A gain as a factor of 2^-24: (256 + mantissa) << exponent, 0 for silence.
using Gain = std::int32_t;

// The chip's linear interpolation at a 20.9 position: between the byte at the address and the
// next one, with the top 8 of the 9 fraction bits, for 8-bit data taken as s8 x 256:
// s0 x (256 - f) + s1 x f. `memory` reaches one byte past the highest address.
inline std::int32_t Interpolate(const std::int8_t* memory, std::uint32_t position) {
  const std::uint32_t address = position >> kFractionBits;
  const std::int32_t s0 = memory[address];
  const std::int32_t s1 = memory[address + 1];
  const std::int32_t f = static_cast<std::int32_t>((position >> 1) & 0xFF);
  return s0 * 256 + (s1 - s0) * f;
}

// The gain of a 12-bit volume less an attenuation (`level`, below 0x1000): (1 + m/256) x
// 2^(e - 16) for exponent e (bits 11-8) and mantissa m (bits 7-0), (256 + m) << e in units of
// 2^-24; 0 below volume 0.
inline Gain GainOfLevel(std::int32_t level) {
  if (level < 0) return 0;
  return (256 + (level & 0xFF)) << (level >> 8);
}

// A sample times a gain, rounded to the nearest integer (halves up).
inline std::int32_t Apply(std::int32_t sample, Gain gain) {
  return static_cast<std::int32_t>((std::int64_t{sample} * gain + (1 << 23)) >> 24);
}

}  // namespace qex::machine::gf1
