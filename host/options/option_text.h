#pragma once
// What a program's --help and its man page say of one of its options. intro and gusplay declare
// each option once, in a table of their own (host/options/options.cpp, tools/gusplay/options.cpp):
// the parser, --help and the man page's option list (spliced in by man/make_manual.cpp) are all
// made from that table, in its order, and from these two functions.
#include <string>

namespace qex::host {

struct OptionText {
  const char* name;  // the long name without its dashes
  char shortName;    // 0 for none
  // The value's name, null for a flag. Written "a|b", it lists the very words the value may be
  // (the man page sets them in bold); otherwise it stands for what the user puts (in italics).
  const char* value;
  const char* help;    // --help's text; a line break starts a continuation line
  const char* manual;  // the man page's paragraph (roff); null: the help text
};

// The option's lines in --help: "  -h, --help", or "  --wav OUT.wav", and its text from column
// 23; a spelling too long to leave two spaces before the column has the text on the next line.
std::string HelpEntry(const OptionText& option);

// The option's entry in the man page's list (roff): .TP, its spelling, its paragraph.
std::string ManualEntry(const OptionText& option);

}  // namespace qex::host
