// introtool: writes and reads the intro's data files, and makes the default set of all seven.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "host/files/output_file.h"
#include "host/files/standard_descriptors.h"
#include "host/options/command_line.h"
#include "host/options/options.h"
#include "machine/vga.h"
#include "tools/introtool/assets.h"
#include "tools/introtool/files.h"
#include "tools/introtool/formats.h"

namespace {

using namespace qex::introtool;

constexpr const char* kUsage =
    "usage: introtool COMMAND ARGUMENTS\n"
    "Writes and reads the intro's data files.\n"
    "\n"
    "  -h, --help                      this list\n"
    "  --version                       the program's version\n"
    "  qim-encode IN.png OUT.qim       a 320 x 200 indexed PNG as a QIM picture\n"
    "  qim-decode IN.qim OUT.png       a QIM picture as an indexed PNG\n"
    "  scx-encode IN.png OUT.scx       an indexed PNG 159 pixels wide as an SCX picture\n"
    "  scx-decode IN.scx OUT.png       an SCX picture as an indexed PNG\n"
    "  font-encode SHEET.png OUT.bet   a 270 x 9 glyph sheet (A to Z, then the space) as a font\n"
    "  font-decode IN.bet OUT.png [PICTURE.scx]\n"
    "                                  a font as a glyph sheet, in the picture's palette "
    "(default:\n"
    "                                  the VGA palette)\n"
    "  make-assets DIR                 the intro's seven default data files, written into DIR\n"
    "PNG input is indexed with 1, 2, 4 or 8 bits a pixel, its 8-bit palette components narrowed\n"
    "to six bits; PNG output is 8-bit indexed.\n";

// Exit status 1 is for a command that ran and failed; mistakes on the command line return 2
// instead.
int Refuse(const std::string& reason) {
  std::fprintf(stderr, "introtool: %s\n", reason.c_str());
  return 1;
}

// The largest input any format takes: a QIM file is at most 800 + 65,535 bytes; an SCX picture
// of 16,384 rows is 2.6 MB; PNGs are read by libpng.
constexpr std::size_t kMaxInputBytes = 8u << 20;

using Encoder = bool (*)(const Picture&, std::vector<std::uint8_t>*, std::string*);
using Decoder = bool (*)(std::span<const std::uint8_t>, Picture*, std::string*);

// Shared by the three encode commands, which differ only in the encoder passed in. The output is
// opened only after encoding has succeeded, so a picture the format refuses leaves an existing
// output file as it was.
int EncodePicture(const std::string& in, const std::string& out, Encoder encode) {
  Picture picture;
  std::string error;
  std::vector<std::uint8_t> bytes;
  if (!ReadPicturePng(in, &picture, &error)) return Refuse(error);
  // The encoder sees only the picture and cannot say which file it came from, so the input's name
  // is added here.
  if (!encode(picture, &bytes, &error)) return Refuse(in + ": " + error);
  if (!WriteFileBytes(out, bytes, &error)) return Refuse(error);
  return 0;
}

// The mirror of EncodePicture, for formats whose decoder needs nothing but the bytes. SCX files go
// through DecodeScxPicture instead, because their header is checked first.
int DecodePicture(const std::string& in, const std::string& out, Decoder decode) {
  std::vector<std::uint8_t> bytes;
  Picture picture;
  std::string error;
  if (!ReadFileBytes(in, kMaxInputBytes, &bytes, &error)) return Refuse(error);
  if (!decode(bytes, &picture, &error)) return Refuse(in + ": " + error);
  if (!WritePicturePng(out, picture, &error)) return Refuse(error);
  return 0;
}

// An SCX file's header checked (see CheckScxHeader); a file without our signature is read all
// the same, with a note on standard error.
bool ReadScx(const std::string& in, Picture* picture, std::string* error) {
  // The error pointer must not be null here: the failure path below reads the message back to put
  // the file's name in front of it.
  std::vector<std::uint8_t> bytes;
  bool signature = false;
  if (!ReadFileBytes(in, kMaxInputBytes, &bytes, error)) return false;
  // The header check has to come first, since DecodeScx looks only at the length and would turn a
  // PNG or a module into noise. A file that has the signature but is too short passes the check
  // and is then refused by DecodeScx.
  if (!CheckScxHeader(bytes, &signature, error) || !DecodeScx(bytes, picture, error)) {
    *error = in + ": " + *error;
    return false;
  }
  // Reached only after a successful decode, so a refused file gets its error alone, without this
  // note.
  if (!signature)
    std::fprintf(stderr,
                 "introtool: %s has no SCX signature; read as an SCX picture all the same\n",
                 in.c_str());
  return true;
}

int DecodeScxPicture(const std::string& in, const std::string& out) {
  Picture picture;
  std::string error;
  if (!ReadScx(in, &picture, &error)) return Refuse(error);
  if (!WritePicturePng(out, picture, &error)) return Refuse(error);
  return 0;
}

// Gives DecodeFont the signature of a Decoder by supplying the palette itself, so that font-decode
// with two arguments can use DecodePicture. A font file holds colour numbers only and has no
// palette of its own.
bool DecodeFontDefault(std::span<const std::uint8_t> file, Picture* sheet, std::string* error) {
  std::array<std::uint8_t, 768> palette{};
  const auto& vga = qex::machine::DefaultVgaPalette();
  std::copy(vga.begin(), vga.end(), palette.begin());
  return DecodeFont(file, palette, sheet, error);
}

// Only the palette of the SCX picture is used; its pixels are decoded and dropped. The picture is
// read before the font, so if both are bad the message is about the picture.
int DecodeFontWithPicture(const std::string& in, const std::string& out,
                          const std::string& pictureFile) {
  std::vector<std::uint8_t> bytes;
  Picture picture;
  Picture sheet;
  std::string error;
  if (!ReadScx(pictureFile, &picture, &error)) return Refuse(error);
  if (!ReadFileBytes(in, kMaxInputBytes, &bytes, &error)) return Refuse(error);
  if (!DecodeFont(bytes, picture.palette, &sheet, &error)) return Refuse(in + ": " + error);
  if (!WritePicturePng(out, sheet, &error)) return Refuse(error);
  return 0;
}

// The arguments each command takes, for the one line that refuses a wrong number of them.
struct CommandForm {
  const char* command;
  const char* arguments;
};
// Both main and RefuseArguments look commands up here. A new command needs an entry in this table
// and its own dispatch line in main; if it takes other than two arguments, the count in main and
// the roles in OutputClash must follow too.
constexpr CommandForm kCommandForms[] = {
    {"qim-encode", "IN.png OUT.qim"},
    {"qim-decode", "IN.qim OUT.png"},
    {"scx-encode", "IN.png OUT.scx"},
    {"scx-decode", "IN.scx OUT.png"},
    {"font-encode", "SHEET.png OUT.bet"},
    {"font-decode", "IN.bet OUT.png [PICTURE.scx]"},
    {"make-assets", "DIR"},
};

// Called when no dispatch line in main matched, for either of two reasons: a known command with
// the wrong number of arguments, which gets its form shown, or a name that is not in the table.
int RefuseArguments(const std::string& command) {
  for (const CommandForm& form : kCommandForms)
    if (command == form.command) {
      std::fprintf(stderr, "introtool: %s takes %s (see --help)\n", form.command, form.arguments);
      return 2;
    }
  std::fprintf(stderr, "introtool: unknown command '%s' (see --help)\n", command.c_str());
  return 2;
}

// Why the command must not run: an output that is the same file as an input (it would be
// replaced before, or instead of, being read) or as another output. Empty when there is none.
std::string OutputClash(const std::vector<std::string>& args) {
  // Indexes args without checking its size, so main calls this only once the command is known and
  // its argument count fits.
  std::vector<qex::host::RunFile> inputs, outputs;
  if (args[0] == "make-assets") {
    for (const char* name : qex::host::kDataFileNames)
      outputs.push_back({"the output", std::filesystem::path(args[1]) / name});
  } else {
    inputs.push_back({"the input", args[1]});
    outputs.push_back({"the output", args[2]});
    // The optional third file is an input although it follows the output: in "font-decode a.bet
    // b.png c.scx", b.png must differ from both a.bet and c.scx.
    if (args.size() > 3) inputs.push_back({"the picture", args[3]});
  }
  return qex::host::OutputClash(inputs, outputs);
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before any file is opened. POSIX gives a newly opened file the lowest free descriptor,
  // so with standard error closed an output file could become descriptor 2 and receive the
  // messages.
  qex::host::MakeStandardDescriptorsValid("introtool");
  // The order matters: the callback below takes index 0 as help and any other as version.
  static constexpr qex::host::OptionForm kOptions[] = {{"help", 'h', false}, {"version", 0, false}};
  bool help = false, version = false;
  std::vector<std::string> args;
  std::string error;
  const bool parsed = qex::host::ParseCommandLine(
      argc, argv, kOptions,
      [&](const qex::host::OptionSeen& seen, std::string*) {
        (seen.index == 0 ? help : version) = true;
        return true;
      },
      &args, &error);
  if (!parsed) {
    std::fprintf(stderr, "introtool: %s\n", error.c_str());
    return 2;
  }
  // Help wins over version when both are given, and either one wins over a command, whose
  // arguments are then not looked at.
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (version) {
    std::fputs(qex::host::VersionText("introtool").c_str(), stdout);
    return 0;
  }
  if (args.empty()) {
    std::fputs("introtool: which command? (see --help)\n", stderr);
    return 2;
  }
  const std::string& command = args[0];
  // The command itself is args[0], so "qim-encode a.png b.qim" has three entries and satisfies
  // wants(2).
  auto wants = [&](std::size_t count) { return args.size() == count + 1; };
  const bool known = std::any_of(std::begin(kCommandForms), std::end(kCommandForms),
                                 [&](const CommandForm& f) { return command == f.command; });
  // An unknown command also falls into the last case, which is harmless because the result is used
  // only together with known.
  const bool fits = command == "make-assets"   ? wants(1)
                    : command == "font-decode" ? wants(2) || wants(3)
                                               : wants(2);
  // The clash check runs before the dispatch, so no output has been touched when it refuses.
  // Unknown commands and wrong counts skip it and get their message from RefuseArguments.
  if (known && fits) {
    if (const std::string clash = OutputClash(args); !clash.empty()) {
      std::fprintf(stderr, "introtool: %s\n", clash.c_str());
      return 2;
    }
  }
  // Each line tests the count as well as the name, so a command with too few or too many arguments
  // matches none of them and drops to the end.
  if (command == "qim-encode" && wants(2)) return EncodePicture(args[1], args[2], EncodeQim);
  if (command == "qim-decode" && wants(2)) return DecodePicture(args[1], args[2], DecodeQim);
  if (command == "scx-encode" && wants(2)) return EncodePicture(args[1], args[2], EncodeScx);
  if (command == "scx-decode" && wants(2)) return DecodeScxPicture(args[1], args[2]);
  if (command == "font-encode" && wants(2)) return EncodePicture(args[1], args[2], EncodeFont);
  if (command == "font-decode" && wants(2))
    return DecodePicture(args[1], args[2], DecodeFontDefault);
  // The picture is passed last, in the order of the command line.
  if (command == "font-decode" && wants(3)) return DecodeFontWithPicture(args[1], args[2], args[3]);
  if (command == "make-assets" && wants(1)) {
    if (!WriteDefaultAssets(args[1], &error)) return Refuse(error);
    return 0;
  }
  return RefuseArguments(command);
}
