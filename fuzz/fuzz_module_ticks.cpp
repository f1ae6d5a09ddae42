// LoadModule on any bytes, then four seconds of the tick engine from the timer interrupt, with the
// card a register file that makes no sound (the tests' FakeGf1): the loader's and the tick
// engine's table, pattern and effect handling at thousands of inputs a second, where
// fuzz_module, which mixes every voice through the GF1 model, manages a few dozen. The card's
// register writes are all the player's work produces; nothing is mixed.
//
// The first byte of the module's title, which the loader does not read, picks the card's base
// port among those InitCard probes (bits 2-4, as in fuzz_module).
#include "fuzz/module_play.h"
#include "support/fake_gf1.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One card for every input, reset to a new card's state: allocating and faulting in its 1 MiB
  // of memory each time would cost more than the playing.
  static qex::test::FakeGf1 card;
  card.Reset(qex::fuzz::CardBaseFor(data, size));
  card.SetLogging(false);
  qex::fuzz::FuzzMachine m;
  card.Attach(m.pc());
  qex::fuzz::LoadAndPlay(m, data, size, 4);
  m.pc().bus.Unmap(&card);
  return 0;
}
