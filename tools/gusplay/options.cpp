#include "tools/gusplay/options.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "host/options/command_line.h"
#include "tools/gusplay/gain.h"
#include "tools/gusplay/keys.h"

namespace qex::gusplay {

namespace {

using machine::kTicksPerMs;
using machine::kTicksPerSecond;

// A number with up to `decimals` digits after the point, as a count of those units: "12.5" with
// two decimals is 1250.
std::optional<std::uint64_t> ParseDecimal(std::string_view text, int decimals) {
  const std::size_t dot = text.find('.');
  const std::string_view wholeText = text.substr(0, dot);
  if (wholeText.empty() && dot == std::string_view::npos) return std::nullopt;
  std::uint64_t whole = 0, fraction = 0;
  if (!wholeText.empty()) {
    const auto [end, ec] =
        std::from_chars(wholeText.data(), wholeText.data() + wholeText.size(), whole);
    if (ec != std::errc{} || end != wholeText.data() + wholeText.size()) return std::nullopt;
  }
  std::string_view fractionText;
  if (dot != std::string_view::npos) {
    fractionText = text.substr(dot + 1);
    if (fractionText.empty() || fractionText.size() > static_cast<std::size_t>(decimals))
      return std::nullopt;
  }
  for (int i = 0; i < decimals; ++i) {
    const char c = static_cast<std::size_t>(i) < fractionText.size() ? fractionText[i] : '0';
    if (c < '0' || c > '9') return std::nullopt;
    fraction = fraction * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (whole > 1'000'000) return std::nullopt;
  std::uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  return whole * scale + fraction;
}

// A time in seconds with up to three decimals, as ticks.
std::optional<machine::Ticks> ParseSeconds(std::string_view text) {
  const std::optional<std::uint64_t> ms = ParseDecimal(text, 3);
  if (!ms || *ms == 0 || *ms > 24 * 3600 * 1000ULL) return std::nullopt;
  return *ms / 1000 * kTicksPerSecond + *ms % 1000 * kTicksPerMs;
}

// Decibels with up to one decimal and a sign if wanted, as tenths.
std::optional<int> ParseDecibels(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const std::optional<std::uint64_t> tenths = ParseDecimal(text, 1);
  if (!tenths || *tenths > static_cast<std::uint64_t>(kMaxGainTenthsDb)) return std::nullopt;
  return negative ? -static_cast<int>(*tenths) : static_cast<int>(*tenths);
}

// A whole number from 0 to `most`.
std::optional<int> ParseCount(std::string_view text, int most) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value < 0 ||
      value > most)
    return std::nullopt;
  return value;
}

}  // namespace

std::optional<ChannelSet> ParseChannelList(std::string_view text) {
  ChannelSet set = 0;
  if (text.empty()) return std::nullopt;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const std::size_t dash = item.find('-');
    const std::optional<int> first = ParseCount(item.substr(0, dash), kMaxChannels);
    const std::optional<int> last =
        dash == std::string_view::npos ? first : ParseCount(item.substr(dash + 1), kMaxChannels);
    if (!first || !last || *first < 1 || *last < *first) return std::nullopt;
    for (int c = *first; c <= *last; ++c) set |= ChannelSet{1} << (c - 1);
    if (comma == std::string_view::npos) return set;
    text.remove_prefix(comma + 1);
  }
}

std::string Usage() {
  return "usage: gusplay [options] FILE.mod|DIR...\n"
         "Plays MOD modules (15 or 31 samples, 1 to 32 channels) through the intro's player\n"
         "and its Gravis UltraSound model, one after another; a directory gives its modules\n"
         "(*.mod, mod.*) in name order.\n"
         "\n"
         "  -h, --help           this list\n"
         "  --version            the program's version\n"
         "  --wav OUT.wav        the sound of one module as a 16-bit stereo 44,100 Hz WAV file\n"
         "                       instead of the audio device\n"
         "  --seconds S          play S seconds (default: one pass of the song, at most ten "
         "minutes)\n"
         "  --gain DB            louder or quieter by DB decibels, -30 to 30 (default 0); a "
         "sample\n"
         "                       pushed past the limit is clipped, and gusplay says so\n"
         "  --rules intro|protracker\n"
         "                       play by the intro's own player's rules (the default) or by\n"
         "                       ProTracker 2.3's: finetune, PAL pitch, decimal Dxx, E6x loops...\n"
         "  --repeat N           play the song N times, its loop played on (0: until stopped; "
         "default 1)\n"
         "  --mute LIST          leave out the channels listed, like 2 or 1,3-4\n"
         "  --solo LIST          play only the channels listed\n"
         "  --stems DIR          the sound of one module as WAV files in DIR: one per channel\n"
         "                       (01-TITLE.wav...) and the mix (mix-TITLE.wav); the channels add\n"
         "                       up to the mix sample for sample, before the card's clip\n"
         "  --info               what the module holds and how long it plays; nothing is played\n"
         "\n"
         "Keys while it plays on a terminal:\n" +
         KeyHelp("  ") +
         "\n"
         "Exit status: 0 when every module played, 1 when one did not load, 2 for a bad command\n"
         "line or a WAV file that could not be written, 128 + N when stopped by signal N.\n";
}

bool ParseOptions(int argc, const char* const* argv, Options* o, std::string* error) {
  static constexpr host::OptionForm kTable[] = {
      {"help", 'h', false}, {"version", 0, false}, {"wav", 0, true},    {"seconds", 0, true},
      {"gain", 0, true},    {"rules", 0, true},    {"repeat", 0, true}, {"mute", 0, true},
      {"solo", 0, true},    {"stems", 0, true},    {"info", 0, false},
  };
  auto onOption = [o](const host::OptionSeen& seen, std::string* why) {
    const std::string_view name = kTable[seen.index].name;
    const std::string_view value = seen.value.value_or("");
    if (name == "help") {
      o->help = true;
    } else if (name == "version") {
      o->version = true;
    } else if (name == "wav") {
      if (value.empty()) {
        *why = "--wav needs a file name";
        return false;
      }
      o->wav = value;
    } else if (name == "seconds") {
      o->length = ParseSeconds(value);
      if (!o->length) {
        *why = "--seconds needs a time above 0 and up to 86400, like 30 or 12.5";
        return false;
      }
    } else if (name == "gain") {
      const std::optional<int> gain = ParseDecibels(value);
      if (!gain) {
        *why = "--gain needs decibels from -30 to 30, like 6 or -2.5";
        return false;
      }
      o->gainTenthsDb = *gain;
    } else if (name == "rules") {
      if (value == "intro") {
        o->rules = kIntroRules;
      } else if (value == "protracker") {
        o->rules = kProTrackerRules;
      } else {
        *why = "--rules needs intro or protracker";
        return false;
      }
    } else if (name == "repeat") {
      const std::optional<int> passes = ParseCount(value, kMostPasses);
      if (!passes) {
        *why = "--repeat needs how many times to play, 0 (until stopped) to " +
               std::to_string(kMostPasses);
        return false;
      }
      o->passes = *passes;
    } else if (name == "mute" || name == "solo") {
      const std::optional<ChannelSet> set = ParseChannelList(value);
      if (!set) {
        *why = "--" + std::string(name) + " needs channels from 1 to " +
               std::to_string(kMaxChannels) + ", like 2 or 1,3-4";
        return false;
      }
      (name == "mute" ? o->muted : o->solo) |= *set;
    } else if (name == "stems") {
      if (value.empty()) {
        *why = "--stems needs a directory";
        return false;
      }
      o->stems = value;
    } else if (name == "info") {
      o->info = true;
    }
    return true;
  };
  if (!host::ParseCommandLine(argc, argv, kTable, onOption, &o->files, error)) return false;
  if (o->help || o->version) return true;
  if (o->files.empty()) {
    *error = "which module? (see --help)";
    return false;
  }
  if (!o->wav.empty() && o->files.size() > 1) {
    *error = "--wav takes one module at a time: '" + o->files[1] + "' is a second";
    return false;
  }
  if (!o->stems.empty() && o->files.size() > 1) {
    *error = "--stems takes one module at a time: '" + o->files[1] + "' is a second";
    return false;
  }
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
  if (o->passes == 0 && (!o->wav.empty() || !o->stems.empty()) && !o->length) {
    *error =
        "--repeat 0 plays until stopped: a file needs an end (a number of times, or "
        "--seconds)";
    return false;
  }
  return true;
}

}  // namespace qex::gusplay
