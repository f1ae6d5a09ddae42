/*
 * Owns the lookup tables and computes the two that are filled at run time, clearing each first so
 * unused entries read 0.
 */
#include "player/player_tables.h"

namespace qex {

PlayerTablesState PlayerTables;

void FillFrequencyTable(std::uint8_t activeVoices) {
  PlayerTables.frequencyTable.fill(0);
  for (std::uint32_t i = kFrequencyFirstPeriod; i <= kFrequencyLastPeriod; ++i)
    PlayerTables.frequencyTable[i] = FrequencyControlOf(i, activeVoices);
}

void FillTempoDivisorTable() {
  // 1,193,180 / (2t / 5) = 5,965,900 / 2t, rounded half up: floor((2 x 5,965,900 + 2t) / 4t).
  PlayerTables.tempoDivisorTable.fill(0);
  for (std::uint32_t t = kFirstTempo; t <= 255; ++t) {
    // Tempo 125 gives 23,864; tempo 45 gives 66,288, which the cast would wrap without the cap.
    const std::uint32_t divisor = (2 * 5'965'900 + 2 * t) / (4 * t);
    PlayerTables.tempoDivisorTable[t] =
        static_cast<std::uint16_t>(divisor > 65'535 ? 65'535 : divisor);
  }
}

}  // namespace qex
