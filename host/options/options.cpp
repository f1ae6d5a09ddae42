/*
 * Turns the command line into an IntroOptions and produces the --help text and the manual's option
 * list from one table. ParseIntroOptions gives ParseCommandLine a reduced form of that table and a
 * callback; the callback uses the index it gets back to find the row and runs the row's take
 * function, which checks the text and stores the result. Rules that span several options, such as
 * --dump-frames with --dump-dir, are checked after the whole line is read. When parsing fails, the
 * options may already hold values from earlier arguments, so use them only after a true result.
 */
#include "host/options/options.h"

#include <charconv>
#include <set>
#include <string_view>
#include <system_error>

#include "host/options/command_line.h"
#include "host/options/option_text.h"

namespace qex::host {

namespace {

constexpr const char* kDataFiles[] = {QEX_DATA_FILE_NAMES};

// Succeeds only when the whole text is a number that fits T: from_chars skips no blanks and takes
// no plus sign, and for unsigned types no minus sign. On "12x" it returns false yet has already
// stored 12, which is why callers parse into a local and copy it to the options only after their
// range check.
template <typename T>
bool ParseNumber(std::string_view text, T* value, int base = 10) {
  if (text.empty()) return false;
  // from_chars does not accept a 0x prefix even in base 16, so it is cut off here: "0x220" and
  // "220" both give 0x220. A bare "0x" is too short to be cut; it then parses as 0, stops at the x
  // and is rejected.
  if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

// The extern declaration in the header gives this const object external linkage. The span only
// refers to kDataFiles, which has static storage and so outlives every user.
const std::span<const char* const> kDataFileNames = kDataFiles;

namespace {

// Each option of `intro`, declared once: the parser, --help (IntroUsage) and the man page's
// option list (IntroManualOptions, spliced into man/intro.6 by the build) all come from this
// table, in its order. To add an option, add its line here (and its field to IntroOptions).
enum class Group { kGeneral, kDesktop, kHeadless };

// One row of the table. The take functions are plain function pointers, so a row can carry no
// state of its own; what differs between similar options is fixed by template arguments instead.
struct IntroOption {
  const char* name;   // the long name without its dashes
  char shortName;     // 0 for none
  // Null also tells the parser that the option takes no value; ParseIntroOptions derives that from
  // this field.
  const char* value;  // the value's name in --help and the manual; null for a flag
  Group group;
  const char* help;    // --help's text; a line break starts a continuation line
  const char* manual;  // the man page's paragraph (roff); null: the help text
  // Takes the value into the options; false with the reason, said after the option's name
  // ("needs a directory": "--data needs a directory").
  bool (*take)(std::string_view value, IntroOptions& o, std::string& why);
};

// Returns false in every case, so that a take function can set its reason and refuse in one return
// statement.
bool Need(std::string& why, const char* reason) {
  why = reason;
  return false;
}

// The field is a template argument, so each file option gets its own function with the signature
// the table needs. The path is only stored; nothing here checks that it exists or can be written.
template <std::filesystem::path IntroOptions::*field>
bool TakeFile(std::string_view v, IntroOptions& o, std::string& why) {
  if (v.empty()) return Need(why, "needs a file name");
  o.*field = std::filesystem::path{std::string(v)};
  return true;
}

template <std::filesystem::path IntroOptions::*field>
bool TakeDirectory(std::string_view v, IntroOptions& o, std::string& why) {
  if (v.empty()) return Need(why, "needs a directory");
  o.*field = std::filesystem::path{std::string(v)};
  return true;
}

// The value is ignored, and a repeated flag changes nothing.
template <bool IntroOptions::*field>
bool TakeFlag(std::string_view, IntroOptions& o, std::string&) {
  o.*field = true;
  return true;
}

bool TakeData(std::string_view v, IntroOptions& o, std::string& why) {
  // dataDirectory already defaults to ".", so this flag is what tells an explicit "--data ." from
  // no --data at all.
  o.dataDirectoryGiven = true;
  return TakeDirectory<&IntroOptions::dataDirectory>(v, o, why);
}

bool TakeSeed(std::string_view v, IntroOptions& o, std::string& why) {
  std::uint32_t seed = 0;
  // A day has 24 x 60 x 60 x 100 = 8,640,000 hundredths, so the largest time accepted is 8639999.
  // A number too large for 32 bits already fails in ParseNumber.
  if (!ParseNumber(v, &seed) || seed >= 8'640'000)
    return Need(why, "needs hundredths of a second since midnight, 0 to 8639999");
  o.seedHundredths = seed;
  return true;
}

bool TakeKeyAt(std::string_view v, IntroOptions& o, std::string& why) {
  std::uint64_t ms = 0;
  if (!ParseNumber(v, &ms) || ms > 1'000'000'000ULL)
    return Need(why, "needs a time in milliseconds");
  o.keyAtMs = ms;
  return true;
}

bool TakeDumpFrames(std::string_view v, IntroOptions& o, std::string& why) {
  if (v.empty()) return Need(why, "needs a list of retrace numbers");
  // A repeated --dump-frames replaces the earlier list rather than adding to it.
  o.dumpFrames.clear();
  // Takes one item per pass. For "1,70" the first pass stores 1 and leaves "70"; the second finds
  // no comma, stores 70 and stops. Order and duplicates are kept as typed.
  while (!v.empty()) {
    const std::size_t comma = v.find(',');
    const std::string_view item = v.substr(0, comma);
    std::uint64_t k = 0;
    // Retraces are accepted from 1 up. An empty item, as in "1,,70", fails here too, because
    // ParseNumber refuses empty text.
    if (!ParseNumber(item, &k) || k == 0) {
      // The leading colon makes ParseIntroOptions join the reason to the option's name without a
      // space: "--dump-frames: 'x' is not a retrace number".
      why = ": '" + std::string(item) + "' is not a retrace number";
      return false;
    }
    o.dumpFrames.push_back(k);
    if (comma == std::string_view::npos) break;
    v.remove_prefix(comma + 1);
    // Without this check "1,70," would end the loop quietly, as the text left after the last comma
    // is empty.
    if (v.empty()) return Need(why, ": the list ends with a comma");
  }
  return true;
}

bool TakeCardBase(std::string_view v, IntroOptions& o, std::string& why) {
  std::uint16_t base = 0;
  // The low four bits must be zero, which leaves steps of 0x10: 0x230 passes, 0x235 does not.
  if (!ParseNumber(v, &base, 16) || base < 0x210 || base > 0x260 || (base & 0xF) != 0)
    return Need(why, "needs one of 0x210, 0x220, 0x230, 0x240, 0x250, 0x260");
  o.cardBase = base;
  return true;
}

bool TakeCardMemory(std::string_view v, IntroOptions& o, std::string& why) {
  std::uint32_t kib = 0;
  if (!ParseNumber(v, &kib) || (kib != 256 && kib != 512 && kib != 1024))
    return Need(why, "needs 256, 512 or 1024");
  o.cardMemoryKiB = kib;
  return true;
}

bool TakeHeap(std::string_view v, IntroOptions& o, std::string& why) {
  std::size_t kib = 0;
  // 0 is a valid size here, unlike in TakeScale.
  if (!ParseNumber(v, &kib) || kib > 640) return Need(why, "needs a size in KiB, 0 to 640");
  o.heapKiB = kib;
  return true;
}

bool TakeScale(std::string_view v, IntroOptions& o, std::string& why) {
  int scale = 0;
  // 0 is refused because in IntroOptions it stands for "as large as fits"; that choice is made by
  // leaving the option out.
  if (!ParseNumber(v, &scale) || scale < 1 || scale > 16)
    return Need(why, "needs a whole number from 1 to 16");
  o.scale = scale;
  return true;
}

bool TakeRecordSize(std::string_view v, IntroOptions& o, std::string& why) {
  // Assigned for both outcomes, so with repeated options the last one wins: "native" followed by
  // "640x480" turns native off again. With "native" the width and height keep their earlier
  // values.
  o.recordNative = v == "native";
  if (o.recordNative) return true;
  const std::size_t x = v.find('x');
  int w = 0, h = 0;
  // For "1280x960" the x is at position 4, giving 1280 and 960. The missing-x test must come
  // first, since x + 1 would wrap to 0 for npos. Sizes must be even because the H.264 encoder is
  // set up for 4:2:0 pictures, whose colour planes have half the width and height.
  if (x == std::string_view::npos || !ParseNumber(v.substr(0, x), &w) ||
      !ParseNumber(v.substr(x + 1), &h) || w < 16 || h < 16 || w > 7680 || h > 4320 || w % 2 != 0 ||
      h % 2 != 0)
    return Need(why, "needs WxH with even sizes from 16x16 to 7680x4320, or native");
  o.recordWidth = w;
  o.recordHeight = h;
  return true;
}

using G = Group;
// Rows of one group must stay together: IntroUsage and IntroManualOptions write a heading whenever
// the group changes, so a stray row would repeat one. The row's position is also the index by
// which the parser's callback finds it.
const IntroOption kIntroOptions[] = {
    {"help", 'h', nullptr, G::kGeneral, "this list", "List the options.",
     &TakeFlag<&IntroOptions::help>},
    {"version", 0, nullptr, G::kGeneral, "the program's version", "The program's version.",
     &TakeFlag<&IntroOptions::version>},
    {"data", 0, "DIR", G::kGeneral,
     "directory holding the seven data files (default: the current\n"
     "directory; when it holds none, the data directory beside the\n"
     "program, in the build or installed)",
     "The directory holding the seven data files\n"
     ".RI ( intro.dat \", \" qex.qim \", \" present.qim \", \" intro2.qim \", \" credits.scx \", "
     "\"\n"
     ".IR intro.txt \", \" alfa.bet ).\n"
     "Default: the current directory, as under DOS; when it holds none of them, the data "
     "directory\n"
     "beside the program: the one the build made, or the installed one,\n"
     ".IR PREFIX/share/qexintro .\n"
     "A directory taken without\n"
     ".B \\-\\-data\n"
     "that lacks some of the files is named on standard error with the files it lacks; the "
     "intro\n"
     "then does without them, as the 1994 program did.",
     &TakeData},
    {"no-card", 0, nullptr, G::kGeneral, "a PC without a sound card: the intro runs silently",
     "A PC without a sound card: the intro runs silently.", &TakeFlag<&IntroOptions::noCard>},
    {"card-base", 0, "PORT", G::kGeneral,
     "the sound card's base port: 0x210 to 0x260 (default 0x220)",
     "The sound card's base port: 0x210 to 0x260 in steps of 0x10 (default 0x220).", &TakeCardBase},
    {"card-memory", 0, "KIB", G::kGeneral, "the card's memory: 256, 512 or 1024 (default 1024)",
     "The card's memory: 256, 512 or 1024 (default 1024).", &TakeCardMemory},
    {"seed", 0, "N", G::kGeneral,
     "the time of day at start, hundredths of a second since midnight\n"
     "(default: the host's time of day)",
     "The time of day at start, in hundredths of a second since midnight (default: the host's).",
     &TakeSeed},
    {"key-at", 0, "MS", G::kGeneral,
     "a key press MS milliseconds into the run (default: headless,\n"
     "30 s into the credits; in the window, the user's)",
     "A key press MS milliseconds into the run (default: headless, 30 s into the credits; in "
     "the\n"
     "window, none but the user's).",
     &TakeKeyAt},
    {"fullscreen", 0, nullptr, G::kDesktop, "start in full screen (F11 or Alt+Enter toggles)",
     "Start in full screen.", &TakeFlag<&IntroOptions::fullscreen>},
    {"scale", 0, "N", G::kDesktop,
     "window size in whole multiples of 320 x 240 (default: the\n"
     "largest that fits the screen)",
     "The window's size in whole multiples of 320 x 240, 1 to 16 (default: the largest that "
     "fits the\n"
     "screen).",
     &TakeScale},
    {"headless", 0, nullptr, G::kHeadless, "run as fast as the machine allows",
     "Run on the virtual clock, as fast as the machine allows.",
     &TakeFlag<&IntroOptions::headless>},
    {"frame-log", 0, "FILE", G::kHeadless, "one line per retrace: k crc_pixels crc_dac",
     "One line per retrace:\n"
     ".IR \"k crc_pixels crc_dac\" .",
     &TakeFile<&IntroOptions::frameLog>},
    {"dump-frames", 0, "LIST", G::kHeadless, "comma-separated retrace numbers to save as PNG",
     "Comma-separated retrace numbers to save as PNG files, with\n"
     ".B \\-\\-dump\\-dir\n"
     "(written as\n"
     ".IR frame\\-NNNNNN.png ).",
     &TakeDumpFrames},
    {"dump-dir", 0, "DIR", G::kHeadless, "where --dump-frames writes frame-NNNNNN.png",
     "Where\n"
     ".B \\-\\-dump\\-frames\n"
     "writes its files.",
     &TakeDirectory<&IntroOptions::dumpDirectory>},
    {"wav", 0, "FILE", G::kHeadless, "the run's audio, 16-bit stereo at 44,100 Hz",
     "The run's sound as a 16-bit stereo 44,100 Hz WAV file, exactly as long as the run.",
     &TakeFile<&IntroOptions::wavFile>},
    {"gf1-trace", 0, "FILE", G::kHeadless, "every sound card port access with its time",
     "Every access to the sound card's ports, one line each: the output sample before which it "
     "lands,\n"
     "the direction and width, the port and the value.",
     &TakeFile<&IntroOptions::gf1Trace>},
    {"record", 0, "FILE", G::kHeadless, "video of the run: .mkv (FFV1, FLAC) or .mp4 (H.264, AAC)",
     "A video of the run on the virtual clock:\n"
     ".I .mkv\n"
     "(lossless FFV1 and FLAC) or\n"
     ".I .mp4\n"
     "(H.264 and AAC). One frame per retrace, 70 a second.",
     &TakeFile<&IntroOptions::recordFile>},
    {"record-size", 0, "WxH", G::kHeadless,
     "the recording's picture size (default 1280x960), or native:\n"
     "the 320x200 frame buffer itself, shown 4:3 (.mkv only)",
     "The recording's picture size (default 1280x960), or\n"
     ".B native\n"
     ".RI ( .mkv\n"
     "only): the archival form, the 320 x 200 frame buffer itself, its palette indices and "
     "palette,\n"
     "lossless (ZMBV and FLAC), with pixels 5:6 so that players show it at 4:3; about 8 MB for a\n"
     "whole run.",
     &TakeRecordSize},
    {"heap", 0, "KIB", G::kHeadless, "the DOS heap's size (default 560)",
     "The DOS heap's size, 0 to 640 (default 560).", &TakeHeap},
};

// The keys of the window, in --help between the desktop's options and the headless ones.
constexpr const char* kWindowKeysHelp =
    "Keys in the window:\n"
    "  Esc                  quit at once\n"
    "  P, Pause             pause: the intro, its clock and its sound stop; again: go on\n"
    "  Left, Right          10 s back, 10 s on; Home: from the start\n"
    "  F12                  screenshot: two PNG files in the current directory, the frame\n"
    "                       at 320 x 200 and the picture at the window's size\n"
    "  F11, Alt+Enter       full screen on and off\n"
    "  any other key        ends the credits\n";

// What --help and the man page say of the option.
OptionText Text(const IntroOption& option) {
  return {option.name, option.shortName, option.value, option.help, option.manual};
}

}  // namespace

std::string IntroUsage() {
  std::string text =
      "usage: intro [options]\n"
      "With no options the intro runs in a window with sound.\n"
      "\n";
  // Starting at kGeneral means the general options, which come first, get no heading.
  Group group = Group::kGeneral;
  for (const IntroOption& option : kIntroOptions) {
    if (option.group != group) {
      group = option.group;
      if (group == Group::kDesktop) text += "Desktop:\n";
      // The window's keys are written on entering the headless group, which places them right
      // after the desktop options.
      if (group == Group::kHeadless)
        text +=
            std::string(kWindowKeysHelp) + "Headless (no window, no audio device, virtual time):\n";
    }
    text += HelpEntry(Text(option));
  }
  return text;
}

std::string IntroManualOptions() {
  std::string text;
  Group group = Group::kGeneral;
  for (const IntroOption& option : kIntroOptions) {
    if (option.group != group) {
      group = option.group;
      // Each group other than kDesktop is headed Headless here, so a new group needs its own case.
      text += group == Group::kDesktop ? ".SS Desktop\n" : ".SS Headless\n";
    }
    text += ManualEntry(Text(option));
  }
  return text;
}

// Goes by the fields, in this fixed order and not in that of the command line: with both --wav and
// --frame-log given, the answer is "--frame-log".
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
  // Built once, on the first call, with one entry per row in the same order, so that an index into
  // it is also an index into kIntroOptions.
  static const std::vector<OptionForm> kTable = [] {
    std::vector<OptionForm> table;
    for (const IntroOption& option : kIntroOptions)
      table.push_back({option.name, option.shortName, option.value != nullptr});
    return table;
  }();
  // Names of the options seen, for the checks below that the fields cannot answer: an explicit
  // --record-size 1280x960 leaves the same values as the default. The views point at the table's
  // string literals, so they stay valid.
  std::set<std::string_view> given;
  auto onOption = [&](const OptionSeen& seen, std::string* why) {
    const IntroOption& option = kIntroOptions[seen.index];
    given.insert(option.name);
    std::string reason;
    // A flag has no value and passes an empty text, which TakeFlag ignores; the functions that
    // need a value refuse an empty one.
    if (option.take(seen.value.value_or(""), *o, reason)) return true;
    *why = "--" + std::string(option.name) + (reason.starts_with(':') ? "" : " ") + reason;
    return false;
  };
  std::vector<std::string> operands;
  if (!ParseCommandLine(argc, argv, kTable, onOption, &operands, error)) return false;
  // The intro takes no file names: its data directory comes with --data.
  if (!operands.empty()) {
    const std::string& operand = operands.front();
    std::error_code ec;
    // The error_code overload does not throw; if the path cannot be examined, the result is false
    // and the general message follows.
    if (std::filesystem::is_directory(operand, ec))
      return fail("unexpected argument '" + operand + "' (a data directory is named with --data " +
                  operand + ")");
    return fail("unexpected argument '" + operand + "' (see --help)");
  }
  // The two dump options are useful only together, so either one alone is refused, with or without
  // --headless.
  if (!o->dumpFrames.empty() && o->dumpDirectory.empty())
    return fail("--dump-frames needs --dump-dir");
  if (o->dumpFrames.empty() && !o->dumpDirectory.empty())
    return fail("--dump-dir needs --dump-frames");
  // A headless run has no window, and records only when asked to.
  if (o->headless) {
    for (const char* option : {"--fullscreen", "--scale"})
      if (given.count(std::string_view(option).substr(2)) != 0)
        return fail(std::string(option) + " works only without --headless");
    // Checked only for a headless run: RecordInsteadOfDisplay chooses a file name itself when
    // --record is absent, so there a size alone still has a use.
    if (given.count("record-size") != 0 && o->recordFile.empty())
      return fail("--record-size needs --record");
  }
  return true;
}

}  // namespace qex::host
