// LoadModule on any bytes, then four seconds of playback from the timer interrupt through the GF1
// model: every table, pattern and sample access of the loader, the tick engine and the card's
// voices stays inside its buffer.
//
// The card's base port and memory size come from the first byte of the module's title, which the
// loader does not read: bits 0-1 give 1 to 4 banks of 256 KiB (on a smaller card, samples past its
// memory load into nothing and play as silence), bits 2-4 the base port among those InitCard
// probes.
#include <iterator>

#include "fuzz/fuzz_machine.h"
#include "machine/gf1.h"
#include "platform/run_error.h"
#include "player/gf1_device.h"
#include "player/module_loader.h"
#include "player/player_lifetime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t select = size > 0 ? data[0] : 0;
  const std::uint32_t memoryBytes = (1U + (select & 3U)) * qex::machine::gf1::kMemoryBankBytes;
  const std::uint16_t base = qex::kGusBases[((select >> 2) & 7U) % std::size(qex::kGusBases)];

  qex::fuzz::FuzzMachine m;
  qex::machine::Gf1 card(m.pc(), qex::machine::Gf1Config{base, memoryBytes});
  card.MapOn(m.pc().bus);
  m.pc().SetSoundSource(&card);
  m.AddFile("intro.dat", data, size);
  qex::ResetPlayerState();
  qex::ResetPlayerLifetime();
  qex::Gf1Device = {};
  try {
    qex::InitCard();
    if (qex::LoadModule("intro.dat") == 0) {
      qex::StartPlayback();
      m.pc().WaitUntil(m.clock().Now() + 4 * qex::machine::kTicksPerSecond);
      qex::StopPlayback();
      qex::ReleasePlayer();
    }
  } catch (const qex::RunError&) {
  }
  m.pc().SetSoundSource(nullptr);
  m.pc().bus.Unmap(&card);
  return 0;
}
