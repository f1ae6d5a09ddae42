#pragma once
// The keys gusplay answers while it plays on a terminal, and how their bytes are told apart: the
// arrows come as escape sequences (ESC [ A, or ESC O A in a terminal's application mode), Esc
// alone is the byte 27 with nothing after it.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qex::gusplay {

enum class Command {
  kPause,          // space: pause, or go on
  kPreviousOrder,  // left arrow: the start of the previous order position
  kNextOrder,      // right arrow: the start of the next order position
  kBack,           // down arrow: ten seconds back
  kForward,        // up arrow: ten seconds on
  kPreviousFile,   // p
  kNextFile,       // n
  kQuieter,        // - or /
  kLouder,         // + or = or *
  kQuit,           // q or Esc
  kLoop,           // l: loop the song, or not
  kSolo,           // s: the channel key after it solos its channel
  kHelp,           // h or ?: the keys
  // 1 to 9 and 0: channel 1 to 10 muted, or heard again; in this order, from kChannel1 on.
  kChannel1,
  kChannel2,
  kChannel3,
  kChannel4,
  kChannel5,
  kChannel6,
  kChannel7,
  kChannel8,
  kChannel9,
  kChannel10,
};

// The channel of a channel key (1 to 10), or 0 for another key.
int ChannelOf(Command command);

// How far the up and down arrows seek, in seconds.
constexpr int kSeekSeconds = 10;
// How much the volume keys change the gain, in decibels.
constexpr int kVolumeStepDb = 1;

// Turns the bytes read from the terminal into commands. Bytes that mean nothing to gusplay (other
// letters, function keys, a mouse report) are passed over whole.
class KeyDecoder {
 public:
  // Decodes what came; an escape sequence cut short stays for the next bytes.
  std::vector<Command> Feed(std::string_view bytes);
  // True when the bytes end with an Esc that may still begin a sequence: the reader waits a
  // moment for more, then calls Flush.
  bool Pending() const { return !pending_.empty(); }
  // Nothing more came: a lone Esc is the Esc key.
  std::vector<Command> Flush();

 private:
  std::string pending_;
};

// The key list: for --help (one key to a line, each line indented by `indent`), and the one line
// on screen, the longest of its forms that is narrower than `width` columns.
std::string KeyHelp(std::string_view indent);
std::string KeyLine(std::size_t width);

}  // namespace qex::gusplay
