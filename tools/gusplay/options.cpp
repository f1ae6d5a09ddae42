/*
 * Turns gusplay's command line into Options, and writes --help and the man page's option list from
 * the same table. ParseOptions hands the table's names to the command-line reader, which reports
 * each option by its index; the row at that index has a take function that stores the value or
 * gives the reason for refusing it. Rules that join several options are checked after the whole
 * line has been read, so the order of the options does not matter to them. The number parsers
 * count in whole units, milliseconds or tenths of a decibel, and refuse text they cannot use to
 * its last character.
 */
#include "tools/gusplay/options.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/options/command_line.h"
#include "host/options/option_text.h"
#include "tools/gusplay/gain.h"
#include "tools/gusplay/keys.h"

namespace qex::gusplay {

namespace {

using machine::kTicksPerMs;
using machine::kTicksPerSecond;

// A number with up to `decimals` digits after the point, as a count of those units: "12.5" with
// two decimals is 1250.
std::optional<std::uint64_t> ParseDecimal(std::string_view text, int decimals) {
  // Whole part and fraction are read apart as integers, so no floating-point rounding comes in and
  // the point is a '.' in every locale. Without a point, dot is npos and wholeText is the whole
  // text.
  const std::size_t dot = text.find('.');
  const std::string_view wholeText = text.substr(0, dot);
  // Empty text is refused here, but an empty whole part before a point is allowed: with two
  // decimals \".5\" is 50.
  if (wholeText.empty() && dot == std::string_view::npos) return std::nullopt;
  std::uint64_t whole = 0, fraction = 0;
  if (!wholeText.empty()) {
    const auto [end, ec] =
        std::from_chars(wholeText.data(), wholeText.data() + wholeText.size(), whole);
    // The end must be reached as well, or \"12x\" would pass as 12. A sign is refused too, since
    // from_chars reads none into an unsigned number.
    if (ec != std::errc{} || end != wholeText.data() + wholeText.size()) return std::nullopt;
  }
  std::string_view fractionText;
  if (dot != std::string_view::npos) {
    fractionText = text.substr(dot + 1);
    // A point needs at least one digit after it, so \"5.\" and \".\" fail. Too many digits are
    // refused rather than rounded.
    if (fractionText.empty() || fractionText.size() > static_cast<std::size_t>(decimals))
      return std::nullopt;
  }
  for (int i = 0; i < decimals; ++i) {
    // Missing digits count as zeros, which brings each fraction to the same scale: with three
    // decimals \"12.5\" has the fraction 500.
    const char c = static_cast<std::size_t>(i) < fractionText.size() ? fractionText[i] : '0';
    if (c < '0' || c > '9') return std::nullopt;
    fraction = fraction * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // This bound keeps the multiplication below far from overflow: with three decimals the result
  // stays under 1,000,001,000.
  if (whole > 1'000'000) return std::nullopt;
  std::uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  return whole * scale + fraction;
}

// A time in seconds with up to three decimals, as ticks.
std::optional<machine::Ticks> ParseSeconds(std::string_view text) {
  const std::optional<std::uint64_t> ms = ParseDecimal(text, 3);
  // Zero is refused in any spelling, \"0.000\" included. The upper bound is a day and is itself
  // allowed: 86400 passes, 86400.001 does not.
  if (!ms || *ms == 0 || *ms > 24 * 3600 * 1000ULL) return std::nullopt;
  // Whole seconds and the milliseconds left over are converted apart: 12.5 is 12 * kTicksPerSecond
  // + 500 * kTicksPerMs.
  return *ms / 1000 * kTicksPerSecond + *ms % 1000 * kTicksPerMs;
}

// Decibels with up to one decimal and a sign if wanted, as tenths.
std::optional<int> ParseDecibels(std::string_view text) {
  bool negative = false;
  // The sign comes off here because ParseDecimal takes none, and only one comes off, so \"--5\"
  // fails. \"-2.5\" is read as 25 tenths and returned as -25.
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const std::optional<std::uint64_t> tenths = ParseDecimal(text, 1);
  // One bound serves both signs, which holds only while kMinGainTenthsDb is the negative of
  // kMaxGainTenthsDb.
  if (!tenths || *tenths > static_cast<std::uint64_t>(kMaxGainTenthsDb)) return std::nullopt;
  return negative ? -static_cast<int>(*tenths) : static_cast<int>(*tenths);
}

// A whole number from 0 to `most`.
std::optional<int> ParseCount(std::string_view text, int most) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars does read a minus sign into an int, hence the test for a negative value. The test
  // of the end refuses trailing text such as \"3x\".
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value < 0 ||
      value > most)
    return std::nullopt;
  return value;
}

}  // namespace

// Channel c is bit c - 1, so \"1,3-4\" sets bits 0, 2 and 3, the value 13. A channel named twice
// sets its bit once more to no effect, and one bad item refuses the whole list.
std::optional<ChannelSet> ParseChannelList(std::string_view text) {
  ChannelSet set = 0;
  if (text.empty()) return std::nullopt;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const std::size_t dash = item.find('-');
    const std::optional<int> first = ParseCount(item.substr(0, dash), kMaxChannels);
    // A single channel is a range of one. With a dash, both ends must be there: \"3-\" and \"-3\"
    // leave an empty text, which ParseCount refuses.
    const std::optional<int> last =
        dash == std::string_view::npos ? first : ParseCount(item.substr(dash + 1), kMaxChannels);
    // ParseCount lets 0 through, but channels start at 1 and 0 would make the shift below
    // negative. A range that runs backwards, like 4-3, is refused too.
    if (!first || !last || *first < 1 || *last < *first) return std::nullopt;
    for (int c = *first; c <= *last; ++c) set |= ChannelSet{1} << (c - 1);
    if (comma == std::string_view::npos) return set;
    // After a trailing comma the text is empty and goes round once more, so \"1,\" is refused as
    // an empty item.
    text.remove_prefix(comma + 1);
  }
}

namespace {

// Each option of gusplay, declared once: the parser (ParseOptions), --help (Usage) and the man
// page's option list (ManualOptions, spliced into man/gusplay.1 by the build) all come from this
// table, in its order. To add an option, add its line here (and its field to Options).
struct GusplayOption {
  const char* name;    // the long name without its dashes
  char shortName;      // 0 for none
  const char* value;   // the value's name in --help and the manual; null for a flag
  const char* help;    // --help's text; a line break starts a continuation line
  const char* manual;  // the man page's paragraph (roff); null: the help text
  // Takes the value into the options; false with the reason, said after the option's name
  // ("needs a directory": "--stems needs a directory").
  bool (*take)(std::string_view value, Options& o, std::string& why);
};

// Returns false so that a take function can give its reason and refuse in one statement.
bool Need(std::string& why, std::string reason) {
  why = std::move(reason);
  return false;
}

// The field is a template argument, so each use is a plain function that fits the table's take
// pointer. A flag has no value to check and cannot fail.
template <bool Options::*field>
bool TakeFlag(std::string_view, Options& o, std::string&) {
  o.*field = true;
  return true;
}

template <std::string Options::*field>
bool TakeFile(std::string_view v, Options& o, std::string& why) {
  // An empty name has to be refused, because ParseOptions and main read an empty field as an
  // option that was not given.
  if (v.empty()) return Need(why, "needs a file name");
  o.*field = v;
  return true;
}

template <std::string Options::*field>
bool TakeDirectory(std::string_view v, Options& o, std::string& why) {
  if (v.empty()) return Need(why, "needs a directory");
  o.*field = v;
  return true;
}

bool TakeSeconds(std::string_view v, Options& o, std::string& why) {
  // The result is stored before it is tested, so a refused value leaves length empty, as if no
  // time had been given.
  o.length = ParseSeconds(v);
  if (!o.length) return Need(why, "needs a time above 0 and up to 86400, like 30 or 12.5");
  return true;
}

bool TakeGain(std::string_view v, Options& o, std::string& why) {
  const std::optional<int> gain = ParseDecibels(v);
  if (!gain) return Need(why, "needs decibels from -30 to 30, like 6 or -2.5");
  o.gainTenthsDb = *gain;
  return true;
}

bool TakeRules(std::string_view v, Options& o, std::string& why) {
  if (v == "intro") {
    o.rules = kIntroRules;
  } else if (v == "protracker") {
    o.rules = kProTrackerRules;
  } else {
    return Need(why, "needs intro or protracker");
  }
  return true;
}

bool TakeRepeat(std::string_view v, Options& o, std::string& why) {
  const std::optional<int> passes = ParseCount(v, kMostPasses);
  if (!passes)
    return Need(
        why, "needs how many times to play, 0 (until stopped) to " + std::to_string(kMostPasses));
  // Zero is kept as it is and means until stopped; ParseOptions checks it against the options that
  // write files.
  o.passes = *passes;
  return true;
}

template <ChannelSet Options::*field>
bool TakeChannels(std::string_view v, Options& o, std::string& why) {
  const std::optional<ChannelSet> set = ParseChannelList(v);
  if (!set)
    return Need(why,
                "needs channels from 1 to " + std::to_string(kMaxChannels) + ", like 2 or 1,3-4");
  // Lists add up when the option is repeated: --mute 1 --mute 3 mutes both. The options that take
  // one value keep the last one instead.
  o.*field |= *set;
  return true;
}

// A null value name marks a flag, and ParseOptions tells the command-line reader so. In the manual
// texts a line that starts with a dot is a roff request, so the line breaks around it matter.
const GusplayOption kGusplayOptions[] = {
    {"help", 'h', nullptr, "this list", "List the options and keys.", &TakeFlag<&Options::help>},
    {"version", 0, nullptr, "the program's version", "The program's version.",
     &TakeFlag<&Options::version>},
    {"wav", 0, "OUT.wav",
     "the sound of one module as a 16-bit stereo 44,100 Hz WAV file\n"
     "instead of the audio device",
     "Write the sound of one module as a 16-bit stereo 44,100 Hz WAV file instead of playing\n"
     "it, as fast as the machine allows. The file appears only when it is complete.",
     &TakeFile<&Options::wav>},
    {"seconds", 0, "S", "play S seconds (default: one pass of the song, at most ten minutes)",
     "Play\n"
     ".I S\n"
     "seconds (default: one pass of the song, at most ten minutes).",
     &TakeSeconds},
    {"gain", 0, "DB",
     "louder or quieter by DB decibels, -30 to 30 (default 0); a sample\n"
     "pushed past the limit is clipped, and gusplay says so",
     "Louder or quieter by\n"
     ".I DB\n"
     "decibels, \\-30 to 30 (default 0). The chip's volume curve and pan law leave the sound\n"
     "about 6 dB quieter than other MOD players give it. A sample pushed past 16 bits is\n"
     "clipped, never silently: the position line says so, and at the end of the module one line\n"
     "says how many samples were clipped and the largest gain that would have clipped none.",
     &TakeGain},
    {"rules", 0, "intro|protracker",
     "play by the intro's own player's rules (the default) or by\n"
     "ProTracker 2.3's: finetune, PAL pitch, decimal Dxx, E6x loops...",
     "The rules the module is played by (default\n"
     ".BR intro );\n"
     "see\n"
     ".BR RULES .",
     &TakeRules},
    {"repeat", 0, "N", "play the song N times, its loop played on (0: until stopped; default 1)",
     "Play the song\n"
     ".I N\n"
     "times (1 to 100), on through its loop; 0 plays it until stopped (not with a file, unless\n"
     ".B \\-\\-seconds\n"
     "gives an end).",
     &TakeRepeat},
    {"mute", 0, "LIST", "leave out the channels listed, like 2 or 1,3-4",
     "Leave out the channels listed, like\n"
     ".B 2\n"
     "or\n"
     ".BR 1,3\\-4 .\n"
     "A muted channel's voice runs on at the card unheard, so the others are mixed exactly\n"
     "as they would be.",
     &TakeChannels<&Options::muted>},
    {"solo", 0, "LIST", "play only the channels listed",
     "Play only the channels listed (less those\n"
     ".B \\-\\-mute\n"
     "names).",
     &TakeChannels<&Options::solo>},
    {"stems", 0, "DIR",
     "the sound of one module as WAV files in DIR: one per channel\n"
     "(01-TITLE.wav...) and the mix (mix-TITLE.wav); the channels add\n"
     "up to the mix sample for sample, before the card's clip",
     "Write one module as one WAV file per channel,\n"
     ".IR DIR / NN \\- TITLE .wav\n"
     "(the title made fit for a file name), and the mix,\n"
     ".IR DIR /mix\\- TITLE .wav\n"
     "(the frames\n"
     ".B \\-\\-wav\n"
     "writes). The card sums each voice on its own in integers before it adds them up and\n"
     "clips the sum, so the channel files add up to the mix sample for sample wherever the\n"
     "card does not clip.\n"
     "Not with\n"
     ".BR \\-\\-wav \" or \" \\-\\-gain .",
     &TakeDirectory<&Options::stems>},
    {"info", 0, nullptr, "what the module holds and how long it plays; nothing is played",
     "Print what the module holds and how long it plays; play nothing.", &TakeFlag<&Options::info>},
};

// What --help and the man page say of the option.
host::OptionText Text(const GusplayOption& option) {
  return {option.name, option.shortName, option.value, option.help, option.manual};
}

}  // namespace

std::string Usage() {
  std::string text =
      "usage: gusplay [options] FILE.mod|DIR...\n"
      "Plays MOD modules (15 or 31 samples, 1 to 32 channels) through the intro's player\n"
      "and its Gravis UltraSound model, one after another; a directory gives its modules\n"
      "(*.mod, mod.*) in name order.\n"
      "\n";
  for (const GusplayOption& option : kGusplayOptions) text += host::HelpEntry(Text(option));
  return text +
         "\n"
         "Keys while it plays on a terminal:\n" +
         KeyHelp("  ") +
         "\n"
         "Exit status: 0 when every module played, 1 when one did not load, 2 for a bad command\n"
         "line or a WAV file that could not be written, 128 + N when stopped by signal N.\n";
}

std::string ManualOptions() {
  std::string text;
  for (const GusplayOption& option : kGusplayOptions) text += host::ManualEntry(Text(option));
  return text;
}

bool ParseOptions(int argc, const char* const* argv, Options* o, std::string* error) {
  // Built once, row for row from kGusplayOptions, so that an index into one table is valid in the
  // other.
  static const std::vector<host::OptionForm> kTable = [] {
    std::vector<host::OptionForm> table;
    for (const GusplayOption& option : kGusplayOptions)
      table.push_back({option.name, option.shortName, option.value != nullptr});
    return table;
  }();
  auto onOption = [o](const host::OptionSeen& seen, std::string* why) {
    const GusplayOption& option = kGusplayOptions[seen.index];
    std::string reason;
    // The take function gives only the end of the sentence; the option's name is put before it, as
    // in \"--gain needs decibels from -30 to 30, like 6 or -2.5\".
    if (option.take(seen.value.value_or(""), *o, reason)) return true;
    *why = "--" + std::string(option.name) + " " + reason;
    return false;
  };
  if (!host::ParseCommandLine(argc, argv, kTable, onOption, &o->files, error)) return false;
  // Help and version need no module, so they leave before the checks that would ask for one.
  if (o->help || o->version) return true;
  if (o->files.empty()) {
    *error = "which module? (see --help)";
    return false;
  }
  // This counts the operands as typed. A directory is one operand but may hold several modules, so
  // main counts again once the playlist is made.
  if (!o->wav.empty() && o->files.size() > 1) {
    *error = "--wav takes one module at a time: '" + o->files[1] + "' is a second";
    return false;
  }
  if (!o->stems.empty() && o->files.size() > 1) {
    *error = "--stems takes one module at a time: '" + o->files[1] + "' is a second";
    return false;
  }
  // Past this check at most one of the two is set, which the --info message below relies on to
  // name the right option.
  if (!o->stems.empty() && !o->wav.empty()) {
    *error = "--stems writes the mix beside the channels: leave out --wav";
    return false;
  }
  // The channels add up to the mix only at the card's own level.
  if (!o->stems.empty() && o->gainTenthsDb != 0) {
    *error =
        "--stems writes the card's own levels, so that the channels add up to the mix: "
        "leave out --gain";
    return false;
  }
  if (o->info && (!o->wav.empty() || !o->stems.empty())) {
    *error = std::string("--info plays nothing: there is no sound for ") +
             (o->wav.empty() ? "--stems" : "--wav");
    return false;
  }
  // A time limit is an end of its own, so --repeat 0 with --seconds 30 may write a file. On the
  // audio device --repeat 0 needs no limit.
  if (o->passes == 0 && (!o->wav.empty() || !o->stems.empty()) && !o->length) {
    *error =
        "--repeat 0 plays until stopped: a file needs an end (a number of times, or "
        "--seconds)";
    return false;
  }
  return true;
}

}  // namespace qex::gusplay
