// LoadModule on any bytes, then four seconds of playback from the timer interrupt through the GF1
// model: every table, pattern and sample access of the loader, the tick engine and the card's
// voices stays inside its buffer.
#include "fuzz/fuzz_machine.h"
#include "machine/gf1.h"
#include "platform/run_error.h"
#include "player/gf1_device.h"
#include "player/module_loader.h"
#include "player/player_lifetime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qex::fuzz::FuzzMachine m;
  qex::machine::Gf1 card(m.pc(), qex::machine::Gf1Config{0x220, 1024 * 1024});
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
