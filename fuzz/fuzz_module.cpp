// LoadModule on any bytes, then ten seconds of playback from the timer interrupt: every table,
// pattern and sample access of the loader and the tick engine stays inside its buffer.
#include "fuzz/fuzz_machine.h"
#include "platform/run_error.h"
#include "player/gf1_device.h"
#include "player/module_loader.h"
#include "player/player_lifetime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qex::fuzz::FuzzMachine m;
  m.AddFile("intro.dat", data, size);
  qex::ResetPlayerState();
  qex::ResetPlayerLifetime();
  qex::Gf1Device = {};
  try {
    qex::InitCard();
    if (qex::Gf1Device.gusBase == 0) qex::Gf1Device.gusBase = 0x220;  // a card that answers nothing
    if (qex::LoadModule("intro.dat") == 0) {
      qex::StartPlayback();
      m.pc().WaitUntil(m.clock().Now() + 10 * qex::machine::kTicksPerSecond);
      qex::StopPlayback();
      qex::ReleasePlayer();
    }
  } catch (const qex::RunError&) {
  }
  return 0;
}
