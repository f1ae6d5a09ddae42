#pragma once
// Time for the intro thread.
#include <cstdint>

namespace qex {

// Returns after ms milliseconds; the music plays on meanwhile.
void DelayMs(std::uint32_t ms);
// The time of day as DOS reports it, hundredths of a second since midnight.
std::uint32_t TimeOfDayHundredths();

}  // namespace qex
