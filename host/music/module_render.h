#pragma once
// Plays a MOD file (any of the MOD family, up to 32 channels: player/module_formats.h) through
// the intro's own module player and the GF1 card model on a PC of its own with a virtual clock,
// as the intro plays intro.dat: the engine of gusplay, and of the player's tests and benchmarks.
//
// The module is loaded once; every render plays the song from its start on that load, in the state
// the load left (the player's, the card's registers, the timer's phase), and so makes the same
// sound as the first.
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
#include <vector>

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

  // Brings the card up and loads the module, reading the file once. False with a one-line
  // reason when it does not load.
  bool Load(std::string* reason);
  ModuleSummary Summary() const;

  // Plays from StartPlayback for `length` (exactly), or when no length is given, for the passes
  // set (one unless SetPasses says otherwise: until the order flow returns to a position and row
  // it has played) but at most `passLimit`. The sound goes to the sink from the start: the
  // render's audio is exactly as long as the time it played. Without a sink nobody hears it, and
  // the card runs silently (its voices exactly as in a mix). onRow sees every row read, in the
  // timer context. betweenSteps is called on this thread outside the timer context after every
  // 20 ms of the render's time, with the time played so far, until the render ends; when it
  // answers false the render ends there. Returns the time played. A stop requested of the
  // render's PC (Pc::RequestStop) ends the render early. May be called again.
  machine::Ticks Render(std::optional<machine::Ticks> length, machine::Ticks passLimit,
                        machine::AudioSink* sink,
                        std::function<void(const RowRead&)> onRow = nullptr,
                        std::function<bool(machine::Ticks)> betweenSteps = nullptr);

  // The song's length and passes, as Render(std::nullopt, passLimit, nullptr) measures them (the
  // watch's rows and pass ends included), with the render left as that leaves it for the next
  // Render. Faster: nothing the player keeps depends on what it reads of the card (it reads the
  // card only to write the card again), and during play it writes only voice registers, so the
  // card is off the bus and off the machine's sound for the pass, and makes the pass's time
  // silently at its end. So the card's voices stand as before the pass (every Render puts them
  // back as the load left them): a tool that inspects the card during a pass uses Render.
  machine::Ticks MeasurePasses(machine::Ticks passLimit);

  // Before a render, or from betweenSteps. The sound before `elapsed` (from the render's start)
  // is not heard: the card runs silently up to a little before it, and the sink gets the frames
  // from there on. An instant already heard changes nothing.
  void SkipTo(machine::Ticks elapsed);
  // True while the sound is skipped on the way to SkipTo's place.
  bool Skipping();
  // Before a render, or from betweenSteps: without a length the render ends at the end of this
  // many passes (0: it plays on). Asked during a render for no more passes than have ended, it
  // ends at the end of the pass playing.
  void SetPasses(int passes);
  // From betweenSteps: the render's time limit (its length, or the pass limit) moves to
  // `elapsed` from its start; a time passed already ends it at once.
  void SetLimit(machine::Ticks elapsed);
  // Before a render: the mix's parts, one voice each (gf1::PartsSink), go to `sink` alongside
  // the sound, frame for frame the frames the render's sink gets; null for none.
  void SetPartsSink(machine::gf1::PartsSink* sink) { partsSink_ = sink; }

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
  struct Loaded;  // the state the load left, which every render starts from
  class HeardSink;

  // Puts the player and the card back as the load left them, and the clock at the next instant
  // whose timer and card phases are those of the first render's start.
  void Rewind();
  // Watches the render's player (its rows, its ticks, the end of its pass) from its start on.
  void InstallWatch(std::function<void(const RowRead&)> onRow);

  ModuleRenderConfig config_;
  std::vector<std::uint8_t> header_;   // the file's first 1084 bytes
  std::optional<RunSession> session_;  // from Load on
  std::unique_ptr<PassWatch> watch_;   // destroyed first: it unhooks the player's timer on it
  std::unique_ptr<Loaded> loaded_;
  std::unique_ptr<HeardSink> heard_;
  std::function<void(machine::Ticks)> onTick_;
  ModuleFormat format_;
  std::string notice_;
  int passes_ = 1;
  machine::gf1::PartsSink* partsSink_ = nullptr;
  machine::Ticks passLimit_ = 0;
  int renders_ = 0;
  machine::Ticks renderStart_ = 0;
  machine::Ticks firstStart_ = 0;
  machine::Ticks limit_ = 0;        // the render's end on its clock
  bool lengthGiven_ = false;        // a length, not the passes, ends it
  bool cardOff_ = false;            // the render is MeasurePasses's, without the card
  bool silent_ = false;             // the card runs silently
  machine::Ticks silentUntil_ = 0;  // until this instant
  machine::Ticks skipTo_ = 0;       // SkipTo's place, from the render's start
};

}  // namespace qex::host
