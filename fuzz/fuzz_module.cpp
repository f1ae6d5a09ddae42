// LoadModule on any bytes, then four seconds of playback from the timer interrupt through the GF1
// model: every table, pattern and sample access of the loader, the tick engine and the card's
// voices stays inside its buffer.
//
// The card's base port and memory size come from the first byte of the module's title, which the
// loader does not read: bits 0-1 give 1 to 4 banks of 256 KiB (on a smaller card, samples past its
// memory load into nothing and play as silence), bits 2-4 the base port among those InitCard
// probes.
#include "fuzz/module_play.h"
#include "machine/gf1.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t select = size > 0 ? data[0] : 0;
  const std::uint32_t memoryBytes = (1U + (select & 3U)) * qex::machine::gf1::kMemoryBankBytes;

  qex::fuzz::FuzzMachine m;
  qex::machine::Gf1 card(m.pc(),
                         qex::machine::Gf1Config{qex::fuzz::CardBaseFor(data, size), memoryBytes});
  card.MapOn(m.pc().bus);
  m.pc().SetSoundSource(&card);
  qex::fuzz::LoadAndPlay(m, data, size);
  m.pc().SetSoundSource(nullptr);
  m.pc().bus.Unmap(&card);
  return 0;
}
