#include "machine/gf1_mix.h"

#include <algorithm>

namespace qex::machine::gf1 {

std::uint32_t MixSpan(const std::int8_t* __restrict memory, std::int32_t* __restrict left,
                      std::int32_t* __restrict right, std::size_t n, std::uint32_t position,
                      std::uint32_t delta, Gain leftGain, Gain rightGain) {
  for (std::size_t i = 0; i < n; ++i, position += delta) {
    const std::int32_t s = Interpolate(memory, position);
    left[i] += Apply(s, leftGain);
    right[i] += Apply(s, rightGain);
  }
  return position;
}

void ClipToInterleaved(const std::int32_t* left, const std::int32_t* right, std::size_t n,
                       std::int16_t* out) {
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(left[i], -32768, 32767));
    out[2 * i + 1] = static_cast<std::int16_t>(std::clamp<std::int32_t>(right[i], -32768, 32767));
  }
}

}  // namespace qex::machine::gf1
