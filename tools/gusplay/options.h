#pragma once
// gusplay's command line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/time.h"
#include "player/play_rules.h"

namespace qex::gusplay {

// Channels as a set: bit c - 1 for channel c (1 to kMaxChannels).
using ChannelSet = std::uint32_t;
constexpr int kMaxChannels = 32;
// --repeat's most: each pass is measured (unheard) before the first is heard.
constexpr int kMostPasses = 100;

struct Options {
  std::vector<std::string> files;  // modules and directories of modules, in the order given
  std::string wav;
  std::string stems;  // a directory
  std::optional<machine::Ticks> length;
  int gainTenthsDb = 0;
  PlayRules rules = kIntroRules;  // --rules intro|protracker
  int passes = 1;                 // --repeat; 0 for ever
  ChannelSet muted = 0;
  ChannelSet solo = 0;  // none: every channel
  bool info = false;
  bool help = false;
  bool version = false;
};

// "1,3-4" as a set of channels; none when the text is no such list.
std::optional<ChannelSet> ParseChannelList(std::string_view text);

// Parses argv. On a bad command line returns false with a one-line reason.
bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error);

// --help.
std::string Usage();
// The same options as the man page lists them (roff, after its OPTIONS heading): the build puts
// them into man/gusplay.1.
std::string ManualOptions();

}  // namespace qex::gusplay
