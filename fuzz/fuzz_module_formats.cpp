// gusplay's loader on any bytes (every layout of the MOD family, up to 32 channels, cut short or
// not, or a file of another kind), then two seconds of playback from the timer interrupt through
// the GF1 model at the voice count the module asks for: every read of the file, every table,
// pattern and sample access of the loader, the tick engine and the card's voices stays inside its
// buffer.
//
// As in fuzz_module, bits 2-4 of the first byte (the title's, which no layout reads) pick the
// card's base port; bit 5 picks the rules: the intro's player's, or ProTracker's.
#include <map>
#include <memory>

#include "fuzz/module_play.h"
#include "machine/gf1.h"
#include "player/module_image_loader.h"
#include "player/play_rules.h"

namespace {

// The instant of the PC of the input being run, for the cards, which outlive each PC.
struct CurrentPcTime : qex::machine::TimeSource {
  const qex::machine::TimeSource* pc = nullptr;
  qex::machine::Ticks Now() const override { return pc->Now(); }
};

// One card of gusplay's memory size for each base port, made before the first input and powered
// on anew for each: allocating and clearing a new card's memory each time cost more than playing.
CurrentPcTime pcTime;
std::map<std::uint16_t, std::unique_ptr<qex::machine::Gf1>> cards;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const std::uint16_t base : qex::kGusBases)
    cards[base] = std::make_unique<qex::machine::Gf1>(
        pcTime, qex::machine::Gf1Config{base, qex::machine::gf1::kMaxMemoryBytes});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qex::machine::Gf1& card = *cards.at(qex::fuzz::CardBaseFor(data, size));
  card.PowerOn();
  // The heap gusplay's render gives its PC: room for 256 patterns of 32 channels.
  qex::fuzz::FuzzMachine m(3 * 1024 * 1024);
  pcTime.pc = &m.pc();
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
  pcTime.pc = nullptr;
  return 0;
}
