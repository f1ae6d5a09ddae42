// The command-line habits of the three programs: the shared parser on its own, then each program
// as a user types it.
#include "host/options/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_machine.h"

namespace qex::host {
namespace {

constexpr OptionForm kTable[] = {
    {"help", 'h', false}, {"wav", 0, true},    {"seconds", 0, true},
    {"seed", 0, true},    {"record", 0, true}, {"record-size", 0, true},
};

// Every option as "name=value" (or "name" alone), then "|" and the operands; or the refusal.
std::string Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "prog");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::string seen, error;
  std::vector<std::string> operands;
  const bool ok = ParseCommandLine(
      static_cast<int>(argv.size()), argv.data(), kTable,
      [&](const OptionSeen& o, std::string* why) {
        if (std::string_view(kTable[o.index].name) == "seed" && o.value == "bad") {
          *why = "--seed needs a number";
          return false;
        }
        seen += std::string(kTable[o.index].name);
        if (o.value) seen += "=" + std::string(*o.value);
        seen += " ";
        return true;
      },
      &operands, &error);
  if (!ok) return "error: " + error;
  seen += "|";
  for (const std::string& operand : operands) seen += " " + operand;
  return seen;
}

TEST(CommandLineTest, ReadsTheUsualForms) {
  struct Case {
    std::vector<std::string> args;
    const char* expected;
  };
  const Case cases[] = {
      {{"--wav", "a.wav", "x.mod"}, "wav=a.wav | x.mod"},
      {{"--wav=a.wav", "x.mod"}, "wav=a.wav | x.mod"},
      {{"--wav="}, "wav= |"},
      {{"--wav", ""}, "wav= |"},
      {{"x.mod", "--seconds", "2", "y.mod"}, "seconds=2 | x.mod y.mod"},
      // A value that looks like an option is still the value.
      {{"--seconds", "-5"}, "seconds=-5 |"},
      {{"--", "--wav", "-h"}, "| --wav -h"},
      {{"-h", "--", "-"}, "help | -"},
      {{"--he"}, "help |"},
      {{"--record", "r.mkv"}, "record=r.mkv |"},  // an exact name beats a longer one
      {{"--rec", "r.mkv"}, "error: ambiguous option '--rec': --record, --record-size (see --help)"},
      {{"--record-s", "64x48"}, "record-size=64x48 |"},
      // The value is missing: the option's handler says what it needs.
      {{"x.mod", "--wav"}, "wav | x.mod"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(Parse(c.args), c.expected);
  }
}

TEST(CommandLineTest, RefusesWithOneReason) {
  struct Case {
    std::vector<std::string> args;
    const char* expected;
  };
  const Case cases[] = {
      {{"--loud"}, "error: unknown option '--loud' (see --help)"},
      {{"--loud=3"}, "error: unknown option '--loud' (see --help)"},
      {{"-x"}, "error: unknown option '-x' (see --help)"},
      // A word after one dash is named whole, wherever it stands.
      {{"-hx"}, "error: unknown option '-hx' (see --help)"},
      {{"x.mod", "-loud"}, "error: unknown option '-loud' (see --help)"},
      {{"x.mod", "-h", "y.mod", "-xh"}, "error: unknown option '-xh' (see --help)"},
      {{"--se", "1"}, "error: ambiguous option '--se': --seconds, --seed (see --help)"},
      {{"--help=yes"}, "error: --help takes no value"},
      {{"--wav", "a", "--wav=b"}, "error: --wav is given twice"},
      {{"-h", "--help"}, "error: --help is given twice"},
      // The first refusal wins, whoever makes it.
      {{"--seed", "bad", "--loud"}, "error: --seed needs a number"},
      {{"--loud", "--seed", "bad"}, "error: unknown option '--loud' (see --help)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(Parse(c.args), c.expected);
  }
  // A parse after a refused one starts afresh.
  EXPECT_EQ(Parse({"--wav", "a"}), "wav=a |");
}

// Each program as a user types it: --version, -h, =value, -- and an unknown option.
TEST(CommandLineTest, EveryProgramKeepsTheHabits) {
  struct Case {
    std::vector<std::string> command;
    int exitCode;
    const char* out;  // the start of standard output
    const char* err;  // standard error, whole
  };
  const std::string intro = QEX_INTRO_BINARY, gusplay = QEX_GUSPLAY_BINARY,
                    introtool = QEX_INTROTOOL_BINARY;
  const Case cases[] = {
      {{intro, "--version"}, 0, "intro (qexintro) ", ""},
      {{gusplay, "--version"}, 0, "gusplay (qexintro) ", ""},
      {{introtool, "--version"}, 0, "introtool (qexintro) ", ""},
      {{intro, "-h"}, 0, "usage: intro ", ""},
      {{gusplay, "-h"}, 0, "usage: gusplay ", ""},
      {{introtool, "-h"}, 0, "usage: introtool ", ""},
      {{intro, "--bogus"}, 2, "", "intro: unknown option '--bogus' (see --help)\n"},
      // The intro takes no operands; a directory among them was meant as its data.
      {{intro, "intro.dat"}, 2, "", "intro: unexpected argument 'intro.dat' (see --help)\n"},
      {{intro, "/"},
       2,
       "",
       "intro: unexpected argument '/' (a data directory is named with --data /)\n"},
      {{gusplay, "x.mod", "--loud"}, 2, "", "gusplay: unknown option '--loud' (see --help)\n"},
      {{introtool, "--loud"}, 2, "", "introtool: unknown option '--loud' (see --help)\n"},
      {{intro, "--seed=x"},
       2,
       "",
       "intro: --seed needs hundredths of a second since midnight, 0 to 8639999\n"},
      {{intro, "--headless", "--scale=2"}, 2, "", "intro: --scale works only without --headless\n"},
      {{gusplay, "x.mod", "--seconds=0"},
       2,
       "",
       "gusplay: --seconds needs a time above 0 and up to 86400, like 30 or 12.5\n"},
      {{gusplay, "--wav"}, 2, "", "gusplay: --wav needs a file name\n"},
      {{gusplay}, 2, "", "gusplay: which module? (see --help)\n"},
      {{introtool}, 2, "", "introtool: which command? (see --help)\n"},
      // After -- a name that starts with a dash is a file.
      {{gusplay, "--", "--no-such.mod"},
       1,
       "",
       "gusplay: --no-such.mod: cannot open the file: it does not exist\n"},
      {{introtool, "qim-decode", "--", "-no-such.qim", "out.png"},
       1,
       "",
       "introtool: cannot open '-no-such.qim': No such file or directory\n"},
      {{introtool, "qim-encode", "a.png"},
       2,
       "",
       "introtool: qim-encode takes IN.png OUT.qim (see --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0] + " " + (c.command.size() > 1 ? c.command[1] : ""));
    const auto r = test::RunProcess(c.command);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out.substr(0, std::string_view(c.out).size()), c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace qex::host
