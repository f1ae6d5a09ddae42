// gusplay's loader on any bytes (every layout of the MOD family, up to 32 channels, cut short or
// not, or a file of another kind), then two seconds of playback from the timer interrupt through
// the GF1 model at the voice count the module asks for: every read of the file, every table,
// pattern and sample access of the loader, the tick engine and the card's voices stays inside its
// buffer.
//
// As in fuzz_module, bits 2-4 of the first byte (the title's, which no layout reads) pick the
// card's base port; bit 5 picks the rules: the intro's player's, or ProTracker's.
#include "fuzz/module_play.h"
#include "machine/gf1.h"
#include "player/module_image_loader.h"
#include "player/play_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The heap gusplay's render gives its PC: room for 256 patterns of 32 channels.
  qex::fuzz::FuzzMachine m(3 * 1024 * 1024);
  qex::machine::Gf1 card(m.pc(), qex::machine::Gf1Config{qex::fuzz::CardBaseFor(data, size),
                                                         qex::machine::gf1::kMaxMemoryBytes});
  card.MapOn(m.pc().bus);
  m.pc().SetSoundSource(&card);
  qex::ResetPlayerState();
  qex::ResetPlayerLifetime();
  qex::GusDriver = {};
  const bool proTracker = size > 0 && (data[0] & 0x20) != 0;
  qex::Rules = proTracker ? qex::kProTrackerRules : qex::kIntroRules;
  try {
    qex::InitCard();
    if (qex::LoadModuleImage({data, size}).loaded) {
      qex::StartPlayback();
      m.pc().WaitUntil(m.clock().Now() + 2 * qex::machine::kTicksPerSecond);
      qex::StopPlayback();
      qex::ReleasePlayer();
    }
  } catch (const qex::RunError&) {
  }
  m.pc().SetSoundSource(nullptr);
  m.pc().bus.Unmap(&card);
  return 0;
}
