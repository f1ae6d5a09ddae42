#pragma once
// What the module targets share: the card's base port picked by the input, and the module loaded
// and played from the timer interrupt on whatever card the target has mapped.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "fuzz/fuzz_machine.h"
#include "platform/run_error.h"
#include "player/gus_driver.h"
#include "player/module_loader.h"
#include "player/player_lifetime.h"

namespace qex::fuzz {

// Bits 2-4 of the first byte of the module's title, which the loader does not read, pick the
// card's base port among those InitCard probes.
inline std::uint16_t CardBaseFor(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t select = size > 0 ? data[0] : 0;
  return kGusBases[((select >> 2) & 7U) % std::size(kGusBases)];
}

// The input as intro.dat, loaded and played for `seconds`: four are long enough for a song of a
// few patterns at a fast speed to run through and repeat (order jumps, pattern breaks, speed and
// tempo changes on the way). A run error of the player's ends it.
inline void LoadAndPlay(FuzzMachine& m, const std::uint8_t* data, std::size_t size, int seconds) {
  m.AddFile("intro.dat", data, size);
  ResetPlayerState();
  ResetPlayerLifetime();
  GusDriver = {};
  try {
    InitCard();
    if (LoadModule("intro.dat") == 0) {
      StartPlayback();
      m.pc().WaitUntil(m.clock().Now() + seconds * machine::kTicksPerSecond);
      StopPlayback();
      ReleasePlayer();
    }
  } catch (const RunError&) {
  }
}

}  // namespace qex::fuzz
