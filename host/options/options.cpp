#include "host/options/options.h"

#include <charconv>
#include <set>
#include <string_view>
#include <system_error>

#include "host/options/command_line.h"

namespace qex::host {

namespace {

constexpr const char* kDataFiles[] = {QEX_DATA_FILE_NAMES};

template <typename T>
bool ParseNumber(std::string_view text, T* value, int base = 10) {
  if (text.empty()) return false;
  if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

const std::span<const char* const> kDataFileNames = kDataFiles;

std::string IntroUsage() {
  return "usage: intro [options]\n"
         "With no options the intro runs in a window with sound.\n"
         "\n"
         "  -h, --help           this list\n"
         "  --version            the program's version\n"
         "  --data DIR           directory holding the seven data files (default: the current\n"
         "                       directory; when it holds none, the data directory beside the\n"
         "                       program, in the build or installed)\n"
         "  --no-card            a PC without a sound card: the intro runs silently\n"
         "  --card-base PORT     the sound card's base port: 0x210 to 0x260 (default 0x220)\n"
         "  --card-memory KIB    the card's memory: 256, 512 or 1024 (default 1024)\n"
         "  --seed N             the time of day at start, hundredths of a second since midnight\n"
         "                       (default: the host's time of day)\n"
         "  --key-at MS          a key press MS milliseconds into the run (default: headless,\n"
         "                       30 s into the credits; in the window, the user's)\n"
         "Desktop:\n"
         "  --fullscreen         start in full screen (F11 or Alt+Enter toggles)\n"
         "  --scale N            window size in whole multiples of 320 x 240 (default: the\n"
         "                       largest that fits the screen)\n"
         "Keys in the window:\n"
         "  Esc                  quit at once\n"
         "  P, Pause             pause: the intro, its clock and its sound stop; again: go on\n"
         "  Left, Right          10 s back, 10 s on; Home: from the start\n"
         "  F12                  screenshot: two PNG files in the current directory, the frame\n"
         "                       at 320 x 200 and the picture at the window's size\n"
         "  F11, Alt+Enter       full screen on and off\n"
         "  any other key        ends the credits\n"
         "Headless (no window, no audio device, virtual time):\n"
         "  --headless           run as fast as the machine allows\n"
         "  --frame-log FILE     one line per retrace: k crc_pixels crc_dac\n"
         "  --dump-frames LIST   comma-separated retrace numbers to save as PNG\n"
         "  --dump-dir DIR       where --dump-frames writes frame-NNNNNN.png\n"
         "  --wav FILE           the run's audio, 16-bit stereo at 44,100 Hz\n"
         "  --gf1-trace FILE     every sound card port access with its time\n"
         "  --record FILE        video of the run: .mkv (FFV1, FLAC) or .mp4 (H.264, AAC)\n"
         "  --record-size WxH    the recording's picture size (default 1280x960), or native:\n"
         "                       the 320x200 frame buffer itself, shown 4:3 (.mkv only)\n"
         "  --heap KIB           the DOS heap's size (default 560)\n";
}

std::string HeadlessOnlyOption(const IntroOptions& o) {
  if (!o.frameLog.empty()) return "--frame-log";
  if (!o.dumpFrames.empty()) return "--dump-frames";
  if (!o.wavFile.empty()) return "--wav";
  if (!o.gf1Trace.empty()) return "--gf1-trace";
  if (!o.recordFile.empty()) return "--record";
  return {};
}

bool ParseIntroOptions(int argc, const char* const* argv, IntroOptions* o, std::string* error) {
  auto fail = [error](std::string message) {
    *error = std::move(message);
    return false;
  };
  static constexpr OptionForm kTable[] = {
      {"help", 'h', false},     {"version", 0, false},    {"headless", 0, false},
      {"no-card", 0, false},    {"fullscreen", 0, false}, {"data", 0, true},
      {"frame-log", 0, true},   {"dump-dir", 0, true},    {"wav", 0, true},
      {"gf1-trace", 0, true},   {"record", 0, true},      {"seed", 0, true},
      {"key-at", 0, true},      {"dump-frames", 0, true}, {"card-base", 0, true},
      {"card-memory", 0, true}, {"heap", 0, true},        {"scale", 0, true},
      {"record-size", 0, true},
  };
  std::set<std::string_view> given;
  auto onOption = [&](const OptionSeen& seen, std::string* why) {
    auto refuse = [why](std::string message) {
      *why = std::move(message);
      return false;
    };
    const std::string_view name = kTable[seen.index].name;
    const std::string arg = "--" + std::string(name);
    given.insert(name);
    std::string_view v = seen.value.value_or("");
    if (name == "help") {
      o->help = true;
    } else if (name == "version") {
      o->version = true;
    } else if (name == "headless") {
      o->headless = true;
    } else if (name == "no-card") {
      o->noCard = true;
    } else if (name == "fullscreen") {
      o->fullscreen = true;
    } else if (name == "data" || name == "frame-log" || name == "dump-dir" || name == "wav" ||
               name == "gf1-trace" || name == "record") {
      if (v.empty())
        return refuse(arg + (name == "data" || name == "dump-dir" ? " needs a directory"
                                                                  : " needs a file name"));
      const std::filesystem::path path{std::string(v)};
      if (name == "data") {
        o->dataDirectory = path;
        o->dataDirectoryGiven = true;
      }
      if (name == "frame-log") o->frameLog = path;
      if (name == "dump-dir") o->dumpDirectory = path;
      if (name == "wav") o->wavFile = path;
      if (name == "gf1-trace") o->gf1Trace = path;
      if (name == "record") o->recordFile = path;
    } else if (name == "seed") {
      std::uint32_t seed = 0;
      if (!ParseNumber(v, &seed) || seed >= 8'640'000)
        return refuse("--seed needs hundredths of a second since midnight, 0 to 8639999");
      o->seedHundredths = seed;
    } else if (name == "key-at") {
      std::uint64_t ms = 0;
      if (!ParseNumber(v, &ms) || ms > 1'000'000'000ULL)
        return refuse("--key-at needs a time in milliseconds");
      o->keyAtMs = ms;
    } else if (name == "dump-frames") {
      if (v.empty()) return refuse("--dump-frames needs a list of retrace numbers");
      o->dumpFrames.clear();
      while (!v.empty()) {
        const std::size_t comma = v.find(',');
        const std::string_view item = v.substr(0, comma);
        std::uint64_t k = 0;
        if (!ParseNumber(item, &k) || k == 0)
          return refuse("--dump-frames: '" + std::string(item) + "' is not a retrace number");
        o->dumpFrames.push_back(k);
        if (comma == std::string_view::npos) break;
        v.remove_prefix(comma + 1);
        if (v.empty()) return refuse("--dump-frames: the list ends with a comma");
      }
    } else if (name == "card-base") {
      std::uint16_t base = 0;
      if (!ParseNumber(v, &base, 16) || base < 0x210 || base > 0x260 || (base & 0xF) != 0)
        return refuse("--card-base needs one of 0x210, 0x220, 0x230, 0x240, 0x250, 0x260");
      o->cardBase = base;
    } else if (name == "card-memory") {
      std::uint32_t kib = 0;
      if (!ParseNumber(v, &kib) || (kib != 256 && kib != 512 && kib != 1024))
        return refuse("--card-memory needs 256, 512 or 1024");
      o->cardMemoryKiB = kib;
    } else if (name == "heap") {
      std::size_t kib = 0;
      if (!ParseNumber(v, &kib) || kib > 640) return refuse("--heap needs a size in KiB, 0 to 640");
      o->heapKiB = kib;
    } else if (name == "scale") {
      int scale = 0;
      if (!ParseNumber(v, &scale) || scale < 1 || scale > 16)
        return refuse("--scale needs a whole number from 1 to 16");
      o->scale = scale;
    } else if (name == "record-size") {
      o->recordNative = v == "native";
      if (o->recordNative) return true;
      const std::size_t x = v.find('x');
      int w = 0, h = 0;
      if (x == std::string_view::npos || !ParseNumber(v.substr(0, x), &w) ||
          !ParseNumber(v.substr(x + 1), &h) || w < 16 || h < 16 || w > 7680 || h > 4320 ||
          w % 2 != 0 || h % 2 != 0)
        return refuse("--record-size needs WxH with even sizes from 16x16 to 7680x4320, or native");
      o->recordWidth = w;
      o->recordHeight = h;
    }
    return true;
  };
  std::vector<std::string> operands;
  if (!ParseCommandLine(argc, argv, kTable, onOption, &operands, error)) return false;
  // The intro takes no file names: its data directory comes with --data.
  if (!operands.empty()) {
    const std::string& operand = operands.front();
    std::error_code ec;
    if (std::filesystem::is_directory(operand, ec))
      return fail("unexpected argument '" + operand + "' (a data directory is named with --data " +
                  operand + ")");
    return fail("unexpected argument '" + operand + "' (see --help)");
  }
  if (!o->dumpFrames.empty() && o->dumpDirectory.empty())
    return fail("--dump-frames needs --dump-dir");
  if (o->dumpFrames.empty() && !o->dumpDirectory.empty())
    return fail("--dump-dir needs --dump-frames");
  // A headless run has no window, and records only when asked to.
  if (o->headless) {
    for (const char* option : {"--fullscreen", "--scale"})
      if (given.count(std::string_view(option).substr(2)) != 0)
        return fail(std::string(option) + " works only without --headless");
    if (given.count("record-size") != 0 && o->recordFile.empty())
      return fail("--record-size needs --record");
  }
  return true;
}

}  // namespace qex::host
