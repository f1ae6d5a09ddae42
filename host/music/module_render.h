#pragma once
// Plays a MOD file (any of the MOD family, up to 32 channels: player/module_formats.h) through
// the intro's own module player and the GF1 card model on a PC of its own with a virtual clock,
// as the intro plays intro.dat: the engine of gusplay, and of the player's tests and benchmarks.
//
// One thread; the render owns its run session (host/run/run_session.h), whose PC is attached to
// the platform operations from Load until the render is destroyed (so only one render at a
// time, and not while another PC is attached).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/music/pass_watch.h"
#include "host/run/run_session.h"
#include "machine/audio.h"
#include "machine/clock.h"
#include "machine/gf1.h"
#include "machine/pc.h"
#include "player/module_formats.h"
#include "player/play_rules.h"

namespace qex::host {

struct ModuleRenderConfig {
  std::filesystem::path file;
  machine::Gf1Config card;  // by default the intro's: 0x220, 1 MiB
  // The heap of the render's PC: room for the largest pattern store (256 patterns of 32
  // channels: 2.5 MiB).
  std::size_t heapBytes = 3 * 1024 * 1024;
  // The rules the module is played by: the intro's player's own, or ProTracker's.
  PlayRules rules = kIntroRules;
};

// What the file's header says, for display.
struct ModuleSummary {
  std::string title;
  std::string tag;
  int channels = 0;
  int patterns = 0;
  int songLength = 0;
  struct Sample {
    int number = 0;
    std::string name;
    std::uint32_t lengthBytes = 0, loopStartBytes = 0, loopLengthBytes = 0;
    int volume = 0;
    bool loops = false;
  };
  std::vector<Sample> samples;  // those with data
  // One line when the file ends before the module does (it plays what is there); "" otherwise.
  std::string notice;
};

class ModuleRender {
 public:
  explicit ModuleRender(ModuleRenderConfig config);
  ~ModuleRender();
  ModuleRender(const ModuleRender&) = delete;
  ModuleRender& operator=(const ModuleRender&) = delete;

  // Brings the card up and loads the module. False with a one-line reason when it does not load.
  bool Load(std::string* reason);
  ModuleSummary Summary() const;

  // Plays from StartPlayback for `length` (exactly), or when no length is given, for one pass of
  // the song (until the order flow returns to a position and row it has played) but at most
  // `passLimit`. The sound goes to the sink (which may be null) from the start: the render's
  // audio is exactly as long as the time it played. onRow sees every row read, in the timer
  // context. betweenSteps is called on this thread outside the timer context after every 20 ms
  // of the render's time, with the time played so far, until the render ends; when it answers
  // false the render ends there. Returns the time played. A stop requested of the render's PC
  // (Pc::RequestStop) ends the render early.
  machine::Ticks Render(std::optional<machine::Ticks> length, machine::Ticks passLimit,
                        machine::AudioSink* sink,
                        std::function<void(const RowRead&)> onRow = nullptr,
                        std::function<bool(machine::Ticks)> betweenSteps = nullptr);

  // Called in the timer context after every tick of the player during the next Render, with the
  // tick's instant: where tools and tests read the player's state tick by tick.
  void OnTick(std::function<void(machine::Ticks)> callback) { onTick_ = std::move(callback); }

  // After a Render.
  const PassWatch& Watch() const { return *watch_; }
  // The instant the last Render began on the render's clock (the rows' times are on it).
  machine::Ticks RenderStart() const { return renderStart_; }
  // The render's PC and card, from Load on.
  machine::Pc& Pc() { return session_->Pc(); }
  machine::Gf1& Card() { return *session_->Card(); }

 private:
  ModuleRenderConfig config_;
  std::filesystem::path temporaryDirectory_;
  std::string fileName_;
  std::optional<RunSession> session_;  // from Load on
  std::unique_ptr<PassWatch> watch_;   // destroyed first: it unhooks the player's timer on it
  std::function<void(machine::Ticks)> onTick_;
  bool loaded_ = false;
  ModuleFormat format_;
  std::string notice_;
  machine::Ticks renderStart_ = 0;
};

}  // namespace qex::host
