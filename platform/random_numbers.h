#pragma once
// The run's one random generator: seeded once from the time of day at the start of the
// starfield, drawn from again by the credits scene. A 32-bit linear congruential generator
// (seed x 134,775,813 + 1), as the DOS compilers of the time had; a draw maps the new seed onto
// 0 .. n - 1 by its high bits.
#include <cstdint>

namespace qex {

struct RandomState {
  std::uint32_t seed = 0;
};
extern RandomState RandomGenerator;

// Seeds the generator from the clock's time of day.
void Randomize();
// A uniform integer 0 .. n - 1; 0 when n is 0.
std::uint16_t Random(std::uint16_t n);

}  // namespace qex
