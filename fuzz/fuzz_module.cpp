// LoadModule on any bytes, then a second of playback from the timer interrupt through the GF1
// model: every table, pattern and sample access of the loader, the tick engine and the card's
// voices stays inside its buffer.
//
// The card's base port and memory size come from the first byte of the module's title, which the
// loader does not read: bits 0-1 give 1 to 4 banks of 256 KiB (on a smaller card, samples past its
// memory load into nothing and play as silence), bits 2-4 the base port among those InitCard
// probes.
#include <map>
#include <memory>
#include <utility>

#include "fuzz/module_play.h"
#include "machine/gf1.h"

namespace {

// The instant of the PC of the input being run, for the cards, which outlive each PC.
struct CurrentPcTime : qex::machine::TimeSource {
  const qex::machine::TimeSource* pc = nullptr;
  qex::machine::Ticks Now() const override { return pc->Now(); }
};

// One card for each base port and memory size, made before the first input and powered on anew
// for each: allocating and clearing a new card's 1 MiB each time cost more than the playing.
CurrentPcTime pcTime;
std::map<std::pair<std::uint16_t, std::uint32_t>, std::unique_ptr<qex::machine::Gf1>> cards;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const std::uint16_t base : qex::kGusBases)
    for (std::uint32_t banks = 1; banks <= 4; ++banks) {
      const std::uint32_t memoryBytes = banks * qex::machine::gf1::kMemoryBankBytes;
      cards[{base, memoryBytes}] =
          std::make_unique<qex::machine::Gf1>(pcTime, qex::machine::Gf1Config{base, memoryBytes});
    }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t select = size > 0 ? data[0] : 0;
  const std::uint32_t memoryBytes = (1U + (select & 3U)) * qex::machine::gf1::kMemoryBankBytes;
  qex::machine::Gf1& card = *cards.at({qex::fuzz::CardBaseFor(data, size), memoryBytes});
  card.PowerOn();

  qex::fuzz::FuzzMachine m;
  pcTime.pc = &m.pc();
  card.MapOn(m.pc().bus);
  m.pc().SetSoundSource(&card);
  qex::fuzz::LoadAndPlay(m, data, size, 1);
  m.pc().SetSoundSource(nullptr);
  m.pc().bus.Unmap(&card);
  pcTime.pc = nullptr;
  return 0;
}
