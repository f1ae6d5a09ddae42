// LoadModule on any bytes, then 30 seconds of the tick engine from the timer interrupt, with the
// card a register file that makes no sound (the tests' FakeGf1): the loader's and the tick
// engine's table, pattern and effect handling at thousands of inputs a second, where
// fuzz_module, which mixes every voice through the GF1 model, manages a few dozen. The card's
// register writes are all the player's work produces; nothing is mixed.
//
// The first byte of the module's title, which the loader does not read, picks the card's base
// port among those InitCard probes (bits 2-4, as in fuzz_module).
#include <iterator>

#include "fuzz/fuzz_machine.h"
#include "platform/run_error.h"
#include "player/gf1_device.h"
#include "player/module_loader.h"
#include "player/player_lifetime.h"
#include "support/fake_gf1.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t select = size > 0 ? data[0] : 0;
  const std::uint16_t base = qex::kGusBases[((select >> 2) & 7U) % std::size(qex::kGusBases)];

  // One card for every input, reset to a new card's state: allocating and faulting in its 1 MiB
  // of memory each time would cost more than the playing.
  static qex::test::FakeGf1 card;
  card.Reset(base);
  card.SetLogging(false);
  qex::fuzz::FuzzMachine m;
  card.Attach(m.pc());
  m.AddFile("intro.dat", data, size);
  qex::ResetPlayerState();
  qex::ResetPlayerLifetime();
  qex::Gf1Device = {};
  try {
    qex::InitCard();
    if (qex::LoadModule("intro.dat") == 0) {
      qex::StartPlayback();
      // Long enough for a song of a few patterns at the default speed to run through and
      // repeat (order jumps, pattern breaks, speed and tempo changes on the way).
      m.pc().WaitUntil(m.clock().Now() + 4 * qex::machine::kTicksPerSecond);
      qex::StopPlayback();
      qex::ReleasePlayer();
    }
  } catch (const qex::RunError&) {
  }
  m.pc().bus.Unmap(&card);
  return 0;
}
