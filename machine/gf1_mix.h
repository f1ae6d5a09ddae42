#pragma once
// The GF1 model's inner loops: one voice at a steady gain over a span of frames, and the clip of
// a block's sums to 16-bit output.
#include <cstddef>
#include <cstdint>

#include "machine/gf1_voice.h"

namespace qex::machine::gf1 {

// Adds n frames of one voice at a steady gain whose position stays inside its bounds (no end
// check, no wrap) to left[0..n) and right[0..n), the position moving by delta (mod 2^32) each
// frame. Returns the position after them.
std::uint32_t MixSpan(const std::int8_t* memory, std::int32_t* left, std::int32_t* right,
                      std::size_t n, std::uint32_t position, std::uint32_t delta, Gain leftGain,
                      Gain rightGain);

// Each side's sum clipped to signed 16 bits, interleaved left, right into out[0..2n).
void ClipToInterleaved(const std::int32_t* left, const std::int32_t* right, std::size_t n,
                       std::int16_t* out);

}  // namespace qex::machine::gf1
