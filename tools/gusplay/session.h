#pragma once
// Plays one module after another: first through to its end unheard, to know the song's length
// and where each order position begins, then heard, answering the keys. A jump forward renders
// the music in between unheard; a jump back starts the render again and does the same up to the
// place. Since the render is exact, the sound after a jump is the one an uninterrupted play has
// there, and one pass ends where it would.
//
// Main thread only.
#include <filesystem>
#include <memory>
#include <optional>

#include "host/run/interrupt_signals.h"
#include "machine/time.h"
#include "player/play_rules.h"
#include "tools/gusplay/gain.h"
#include "tools/gusplay/options.h"
#include "tools/gusplay/output.h"
#include "tools/gusplay/terminal.h"

namespace qex::gusplay {

// At most this much of a song that never repeats is played.
constexpr machine::Ticks kLongestPass = 600 * machine::kTicksPerSecond;  // ten minutes

struct SessionSettings {
  std::optional<machine::Ticks> length;  // --seconds; otherwise the passes
  int passes = 1;                        // --repeat: the song played this many times; 0 loops
  ChannelSet muted = 0;                  // --mute
  ChannelSet solo = 0;                   // --solo
  bool info = false;                     // --info: the module and its length, nothing played
  bool display = false;                  // the key line and the position line on standard error
  PlayRules rules = kIntroRules;         // --rules
};

enum class Ending {
  kPlayed,        // to its end: the pass, the time asked for, or a jump past the end
  kNextFile,      // n
  kPreviousFile,  // p
  kQuit,          // q or Esc
  kStopped,       // a signal
  kFailed,        // it did not load (reported)
  kCannotWrite,   // its files could not be begun (reported)
  kWriteFailed,   // a write to its file failed, which ended the render (Finish says why)
};

class KeyReader;

class Session {
 public:
  // The signals' handlers must be in place already: the terminal's come after them.
  Session(Output& output, Gain& gain, host::InterruptSignals& signals, SessionSettings settings);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // `number` of `count` in the list (the header names the file when there are several).
  Ending Play(const std::filesystem::path& file, int number, int count);

 private:
  Output& output_;
  Gain& gain_;
  host::InterruptSignals& signals_;
  SessionSettings settings_;
  // Keys are read once a module plays on the device, from a terminal on standard input; none
  // when there is no terminal.
  std::unique_ptr<Terminal> terminal_;
  std::unique_ptr<KeyReader> keys_;
};

}  // namespace qex::gusplay
