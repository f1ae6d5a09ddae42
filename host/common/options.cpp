/*
 * Turns the command line into an IntroOptions and checks it. ParseIntroOptions walks the arguments
 * once, checking each value as it is read, and leaves rules that involve two options until the
 * walk is over, so the order of options does not matter. The first problem ends parsing with a
 * message for the user. The other functions work on the filled structure: one finds a data
 * directory when none was given, the other names an option that only makes sense without a window.
 */
#include "host/common/options.h"

#include <charconv>
#include <cstring>
#include <set>
#include <string_view>
#include <system_error>

namespace qex::host {

namespace {

// Succeeds only if the whole text is one number that fits T: "12a" stops before the a, and 70000
// is out of range for 16 bits, so both fail. An unsigned T also refuses a minus sign. On failure
// *value may already hold the digits read, so callers parse into a local and copy it after their
// checks.
template <typename T>
bool ParseNumber(std::string_view text, T* value, int base = 10) {
  if (text.empty()) return false;
  // from_chars does not take a 0x prefix itself, so it is cut off here. A bare "0x" keeps its
  // prefix, reads as 0 with the x left over, and fails.
  if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

// The ranges and defaults are spelled out by hand, so a changed limit in ParseIntroOptions needs
// the same change here.
std::string IntroUsage() {
  return "usage: intro [options]\n"
         "With no options the intro runs in a window with sound.\n"
         "\n"
         "  -h, --help           this list\n"
         "  --data DIR           directory holding the seven data files (default: the current\n"
         "                       directory, or the build's data directory when it holds none)\n"
         "  --no-card            a PC without a sound card: the intro runs silently\n"
         "  --card-base PORT     the sound card's base port: 0x210 to 0x260 (default 0x220)\n"
         "  --card-memory KIB    the card's memory: 256, 512 or 1024 (default 1024)\n"
         "Desktop:\n"
         "  --fullscreen         start in full screen (Alt+Enter toggles)\n"
         "  --scale N            window size in whole multiples of 320 x 240 (default: the\n"
         "                       largest that fits the screen)\n"
         "Headless (no window, no audio device, virtual time):\n"
         "  --headless           run as fast as the machine allows\n"
         "  --seed N             the time of day at start, hundredths of a second since midnight\n"
         "                       (default: the host's time of day)\n"
         "  --key-at MS          a key press MS milliseconds into the run (default: 30 s into the\n"
         "                       credits)\n"
         "  --frame-log FILE     one line per retrace: k crc_pixels crc_dac\n"
         "  --dump-frames LIST   comma-separated retrace numbers to save as PNG\n"
         "  --dump-dir DIR       where --dump-frames writes frame-NNNNNN.png\n"
         "  --wav FILE           the run's audio, 16-bit stereo at 44,100 Hz\n"
         "  --gf1-trace FILE     every sound card port access with its time\n"
         "  --record FILE        video of the run: .mkv (FFV1, FLAC) or .mp4 (H.264, AAC)\n"
         "  --record-size WxH    the recording's picture size (default 1280x960)\n"
         "  --heap KIB           the DOS heap's size (default 560)\n";
}

// One data file found in the current choice is enough to keep it, so an incomplete directory is
// not swapped for the build's. The error_code overloads make a path that cannot be examined count
// as absent instead of throwing.
void FindDefaultDataDirectory(IntroOptions* options, const std::filesystem::path& program) {
  if (options->dataDirectoryGiven) return;
  std::error_code ec;
  for (const char* name : kDataFileNames)
    if (std::filesystem::exists(options->dataDirectory / name, ec)) return;
  // The build puts the program in <build>/host/ and the data files in <build>/data/.
  const std::filesystem::path beside = program.parent_path().parent_path() / "data";
  if (std::filesystem::exists(beside / "intro.dat", ec)) options->dataDirectory = beside;
}

// Returns the first such option in this fixed order, or an empty string. --dump-dir needs no test
// of its own, since ParseIntroOptions accepts it only together with --dump-frames.
std::string HeadlessOnlyOption(const IntroOptions& o) {
  if (o.keyAtMs) return "--key-at";
  if (!o.frameLog.empty()) return "--frame-log";
  if (!o.dumpFrames.empty()) return "--dump-frames";
  if (!o.wavFile.empty()) return "--wav";
  if (!o.gf1Trace.empty()) return "--gf1-trace";
  if (!o.recordFile.empty()) return "--record";
  return {};
}

// On failure *error is set, so it must not be null, and *o keeps whatever the earlier arguments
// stored.
bool ParseIntroOptions(int argc, const char* const* argv, IntroOptions* o, std::string* error) {
  auto fail = [error](std::string message) {
    *error = std::move(message);
    return false;
  };
  // Each option is given at most once: a second value would silently replace the first.
  std::set<std::string_view> given;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // -h is filed as --help, so giving both counts as a repeat. Values never enter the set,
    // because value() steps past them.
    if (!given.insert(arg == "-h" ? "--help" : arg).second)
      return fail(std::string(arg) + " is given twice");
    // Takes the next argument whatever it looks like: after --wav, a following --headless is the
    // file name.
    auto value = [&](std::string_view* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string_view v;
    if (arg == "--help" || arg == "-h") {
      o->help = true;
    } else if (arg == "--headless") {
      o->headless = true;
    } else if (arg == "--no-card") {
      o->noCard = true;
    } else if (arg == "--fullscreen") {
      o->fullscreen = true;
    } else if (arg == "--data" || arg == "--frame-log" || arg == "--dump-dir" || arg == "--wav" ||
               arg == "--gf1-trace" || arg == "--record") {
      if (!value(&v) || v.empty())
        return fail(std::string(arg) + (arg == "--data" || arg == "--dump-dir"
                                            ? " needs a directory"
                                            : " needs a file name"));
      const std::filesystem::path path{std::string(v)};
      if (arg == "--data") {
        o->dataDirectory = path;
        // Stops FindDefaultDataDirectory from replacing the user's choice, even when that
        // directory holds no data files.
        o->dataDirectoryGiven = true;
      }
      if (arg == "--frame-log") o->frameLog = path;
      if (arg == "--dump-dir") o->dumpDirectory = path;
      if (arg == "--wav") o->wavFile = path;
      if (arg == "--gf1-trace") o->gf1Trace = path;
      if (arg == "--record") o->recordFile = path;
    } else if (arg == "--seed") {
      std::uint32_t seed = 0;
      // A day has 24 * 60 * 60 * 100 = 8,640,000 hundredths, so the last valid value is one less.
      if (!value(&v) || !ParseNumber(v, &seed) || seed >= 8'640'000)
        return fail("--seed needs hundredths of a second since midnight, 0 to 8639999");
      o->seedHundredths = seed;
    } else if (arg == "--key-at") {
      std::uint64_t ms = 0;
      if (!value(&v) || !ParseNumber(v, &ms) || ms > 1'000'000'000ULL)
        return fail("--key-at needs a time in milliseconds");
      o->keyAtMs = ms;
    } else if (arg == "--dump-frames") {
      if (!value(&v) || v.empty()) return fail("--dump-frames needs a list of retrace numbers");
      o->dumpFrames.clear();
      // Each pass takes the text up to the next comma: "5,70" stores 5, leaves "70", stores that
      // and stops for want of a comma. An empty item, as in "5,,70", fails in ParseNumber. Order
      // and duplicates are kept as given.
      while (!v.empty()) {
        const std::size_t comma = v.find(',');
        const std::string_view item = v.substr(0, comma);
        std::uint64_t k = 0;
        if (!ParseNumber(item, &k) || k == 0)
          return fail("--dump-frames: '" + std::string(item) + "' is not a retrace number");
        o->dumpFrames.push_back(k);
        if (comma == std::string_view::npos) break;
        v.remove_prefix(comma + 1);
        if (v.empty()) return fail("--dump-frames: the list ends with a comma");
      }
    } else if (arg == "--card-base") {
      std::uint16_t base = 0;
      // Read as hexadecimal with or without the prefix, so 220 and 0x220 are the same port. The
      // low four bits must be clear, which refuses 0x225.
      if (!value(&v) || !ParseNumber(v, &base, 16) || base < 0x210 || base > 0x260 ||
          (base & 0xF) != 0)
        return fail("--card-base needs one of 0x210, 0x220, 0x230, 0x240, 0x250, 0x260");
      o->cardBase = base;
    } else if (arg == "--card-memory") {
      std::uint32_t kib = 0;
      if (!value(&v) || !ParseNumber(v, &kib) || (kib != 256 && kib != 512 && kib != 1024))
        return fail("--card-memory needs 256, 512 or 1024");
      o->cardMemoryKiB = kib;
    } else if (arg == "--heap") {
      std::size_t kib = 0;
      if (!value(&v) || !ParseNumber(v, &kib) || kib > 640)
        return fail("--heap needs a size in KiB, 0 to 640");
      o->heapKiB = kib;
    } else if (arg == "--scale") {
      int scale = 0;
      if (!value(&v) || !ParseNumber(v, &scale) || scale < 1 || scale > 16)
        return fail("--scale needs a whole number from 1 to 16");
      o->scale = scale;
    } else if (arg == "--record-size") {
      if (!value(&v)) return fail("--record-size needs WxH");
      // For "1280x960" the x is at index 4, giving 1280 and 960. Only a small x separates them,
      // and a missing side is an empty text, which ParseNumber refuses.
      const std::size_t x = v.find('x');
      int w = 0, h = 0;
      if (x == std::string_view::npos || !ParseNumber(v.substr(0, x), &w) ||
          !ParseNumber(v.substr(x + 1), &h) || w < 16 || h < 16 || w > 7680 || h > 4320 ||
          w % 2 != 0 || h % 2 != 0)
        return fail("--record-size needs WxH with even sizes from 16x16 to 7680x4320");
      o->recordWidth = w;
      o->recordHeight = h;
    } else {
      return fail("unknown option '" + std::string(arg) + "' (see --help)");
    }
  }
  // These two checks wait until here because either option may come first.
  if (!o->dumpFrames.empty() && o->dumpDirectory.empty())
    return fail("--dump-frames needs --dump-dir");
  if (o->dumpFrames.empty() && !o->dumpDirectory.empty())
    return fail("--dump-dir needs --dump-frames");
  // A headless run has no window, and records only when asked to.
  if (o->headless) {
    // Looks at what was typed, not at the stored values, so even a --scale equal to the default is
    // refused.
    for (const char* option : {"--fullscreen", "--scale"})
      if (given.count(option) != 0)
        return fail(std::string(option) + " works only without --headless");
    if (given.count("--record-size") != 0 && o->recordFile.empty())
      return fail("--record-size needs --record");
  }
  return true;
}

}  // namespace qex::host
