#pragma once
// The command-line habits shared by intro, gusplay and introtool, on the C library's getopt_long:
// `--opt value` and `--opt=value`, a long option shortened to any prefix that names only it,
// short options (-h), `--` ending the options, and operands anywhere among the options. Every
// option may be given once: a second value would silently replace the first.
//
// getopt_long keeps its state in globals: one parse at a time (main thread only).
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qex::host {

struct OptionForm {
  const char* name;  // the long name without its dashes: "wav" is --wav
  char shortName;    // 0 for none; 'h' is -h
  bool takesValue;
};

struct OptionSeen {
  std::size_t index;  // into the table
  // The value as given (possibly empty), or none: a flag, or an option that needs a value
  // given last with nothing after it. The option's handler says what it needs then.
  std::optional<std::string_view> value;
};

// Calls onOption for each option in the order given, then leaves the other arguments, in order,
// in *operands. Stops at the first refusal, its own or the handler's, with a one-line reason in
// *error ("unknown option '--x' (see --help)", "--wav is given twice", ...).
using OptionHandler = std::function<bool(const OptionSeen&, std::string* error)>;
bool ParseCommandLine(int argc, const char* const* argv, std::span<const OptionForm> table,
                      const OptionHandler& onOption, std::vector<std::string>* operands,
                      std::string* error);

// What --version prints: "gusplay (qexintro) 0.1\n".
std::string VersionText(std::string_view program);

}  // namespace qex::host
