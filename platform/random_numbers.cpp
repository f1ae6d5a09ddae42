/*
 * Draws depend only on the shared seed and each n, so equal seeds and equal calls repeat the same
 * numbers.
 */
#include "platform/random_numbers.h"

#include "platform/time.h"

namespace qex {

RandomState RandomGenerator;

void Randomize() {
  RandomGenerator.seed = TimeOfDayHundredths();
}

std::uint16_t Random(std::uint16_t n) {
  RandomGenerator.seed = RandomGenerator.seed * 134'775'813u + 1u;
  // The product needs 64 bits: seed 0x80000000 with n 6 gives 3.
  return static_cast<std::uint16_t>((std::uint64_t{RandomGenerator.seed} * n) >> 32);
}

}  // namespace qex
