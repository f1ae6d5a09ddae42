/*
 * Builds an option's entry in two forms, as plain text aligned in columns and as roff. Both
 * functions only read the OptionText and return a new string, so neither depends on the other.
 * Text bound for roff has its dashes escaped, except a manual paragraph, which goes in unchanged.
 */
#include "host/options/option_text.h"

#include <algorithm>
#include <string_view>

namespace qex::host {

namespace {

constexpr std::size_t kHelpColumn = 23;

// The text with its dashes as roff's minus signs.
std::string Roff(std::string_view text) {
  std::string out;
  for (const char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

}  // namespace

std::string HelpEntry(const OptionText& option) {
  std::string line = "  ";
  if (option.shortName != 0) line += std::string("-") + option.shortName + ", ";
  line += std::string("--") + option.name;
  if (option.value != nullptr) line += std::string(" ") + option.value;
  // A spelling of 21 characters, indent included, still leaves two spaces; at 22 the text moves
  // down, so the unsigned subtraction never wraps.
  line += line.size() + 2 > kHelpColumn ? "\n" + std::string(kHelpColumn, ' ')
                                        : std::string(kHelpColumn - line.size(), ' ');
  for (const char c : std::string_view(option.help))
    line += c == '\n' ? "\n" + std::string(kHelpColumn, ' ') : std::string(1, c);
  return line + "\n";
}

std::string ManualEntry(const OptionText& option) {
  const std::string longName = Roff(std::string("--") + option.name);
  // Without a short name this holds a NUL character, so it is used only behind a shortName test.
  const std::string shortName = Roff(std::string("-") + option.shortName);
  std::string head = ".TP\n";
  if (option.value == nullptr) {
    head += option.shortName != 0 ? ".BR " + shortName + " \", \" " + longName : ".B " + longName;
  } else {
    // Bold names, then the value: ".BI --wav \" OUT.wav\"", or for a list of words
    // ".BR --rules \" \" intro | protracker".
    const std::string names =
        option.shortName != 0 ? "\"" + shortName + ", " + longName + "\"" : longName;
    const std::string_view value = option.value;
    if (value.find('|') == std::string_view::npos) {
      head += ".BI " + names + " \" " + Roff(value) + "\"";
    } else {
      head += ".BR " + names + " \" \"";
      // Each word and each bar is its own argument, so .BR alternates bold words with roman bars.
      // For "a|b", from goes 0, 2, 4 and stops past the size, 3.
      for (std::size_t from = 0; from <= value.size();) {
        const std::size_t bar = std::min(value.find('|', from), value.size());
        head += (from == 0 ? " " : " | ") + Roff(value.substr(from, bar - from));
        from = bar + 1;
      }
    }
  }
  return head + "\n" + (option.manual != nullptr ? option.manual : Roff(option.help)) + "\n";
}

}  // namespace qex::host
