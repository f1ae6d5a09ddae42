#pragma once
// gusplay's command line.
#include <optional>
#include <string>
#include <vector>

#include "machine/time.h"
#include "player/play_rules.h"

namespace qex::gusplay {

struct Options {
  std::vector<std::string> files;  // modules and directories of modules, in the order given
  std::string wav;
  std::optional<machine::Ticks> length;
  int gainTenthsDb = 0;
  PlayRules rules = kIntroRules;  // --rules intro|protracker
  bool help = false;
  bool version = false;
};

// Parses argv. On a bad command line returns false with a one-line reason.
bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error);

// --help.
std::string Usage();

}  // namespace qex::gusplay
