// Every output of every program, tried as a careless or hostile user would: an output named like
// an input (by its name, through a link, by a hard link, by the DOS-style default of the current
// directory), two outputs on one file, a name as long as names go, a full disk, a directory
// removed while the run writes into it. Each row has its outcome, and every input is
// byte-identical afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "host/files/crc32.h"
#include "host/files/png_file.h"
#include "support/test_machine.h"

namespace qex {
namespace {

using test::TemporaryDirectory;

std::map<std::string, std::string> Contents(const std::filesystem::path& directory) {
  std::map<std::string, std::string> contents;
  for (const auto& e : std::filesystem::recursive_directory_iterator(directory)) {
    const std::string name = std::filesystem::relative(e.path(), directory).string();
    if (e.is_symlink()) {
      contents[name] = "-> " + std::filesystem::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      contents[name] = {std::istreambuf_iterator<char>(in), {}};
    } else {
      contents[name] = "(directory)";
    }
  }
  return contents;
}

std::vector<std::string> Names(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(directory, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    names.push_back(std::filesystem::relative(it->path(), directory).string());
  std::sort(names.begin(), names.end());
  return names;
}

// A row of the table: the command (program first), where it runs, and what must come of it.
struct Row {
  std::string name;
  std::vector<std::string> command;
  int exitCode;
  std::string reason;                // what the one line on standard error says; empty: no line
  std::vector<std::string> outputs;  // what the output directory holds after, sorted
  std::filesystem::path workingDirectory = {};
  bool withCard = false;
};

// The inputs every row may read: the intro's seven data files (the build's own), a module, a
// picture for introtool to encode; and a fresh directory for each row's outputs.
class OutputSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QEX_SKIP_WITHOUT_TESTDATA();
    const auto built = std::filesystem::path(QEX_INTRO_BINARY).parent_path().parent_path() / "data";
    for (const auto& e : std::filesystem::directory_iterator(built))
      std::filesystem::copy_file(e.path(), in.Path() / e.path().filename());
    std::filesystem::copy_file(std::string(QEX_TESTDATA_DIR) + "/mods/high-score.mod",
                               in.Path() / "song.mod");
    host::IndexedImage image{320, 200, std::vector<std::uint8_t>(64'000, 3), {}};
    image.palette.assign(256, {10, 20, 30});
    std::string error;
    ASSERT_TRUE(host::WriteIndexedPng(in.Path() / "picture.png", image, &error)) << error;
    inputs = Contents(in.Path());
    ASSERT_EQ(inputs.size(), 9u);
  }

  std::string In(const std::string& name) const { return (in.Path() / name).string(); }
  std::string Out(const std::string& name) const { return (out.Path() / name).string(); }

  std::vector<std::string> Intro(std::vector<std::string> args, bool data = true) const {
    std::vector<std::string> command = {QEX_INTRO_BINARY, "--headless", "--seed", "0",
                                        "--key-at",       "0"};
    if (data) command.insert(command.end(), {"--data", in.Path().string()});
    command.insert(command.end(), args.begin(), args.end());
    return command;
  }
  static std::vector<std::string> Gusplay(std::vector<std::string> args) {
    args.insert(args.begin(), QEX_GUSPLAY_BINARY);
    return args;
  }
  static std::vector<std::string> Introtool(std::vector<std::string> args) {
    args.insert(args.begin(), QEX_INTROTOOL_BINARY);
    return args;
  }

  // Runs the row and checks its outcome, the inputs and what is left in the output directory;
  // then empties that directory for the next row.
  void Check(const Row& row, const std::vector<std::string>& command) {
    SCOPED_TRACE(row.name);
    const auto r = test::RunProcess(command, {row.workingDirectory, {}});
    EXPECT_EQ(r.exitCode, row.exitCode) << r.err;
    if (row.reason.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(row.reason), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(Contents(in.Path()), inputs) << "an input was changed";
    EXPECT_EQ(Names(out.Path()), row.outputs);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(out.Path(), ec))
      std::filesystem::remove_all(e.path(), ec);
  }

  TemporaryDirectory in, out;
  std::map<std::string, std::string> inputs;
};

// Without the card the intro reads no module, and runs faster; its outputs are made all the same.
std::vector<std::string> WithoutCard(std::vector<std::string> command, bool card) {
  if (!card && command.front() == QEX_INTRO_BINARY)
    command.insert(command.begin() + 2, "--no-card");
  return command;
}

TEST_F(OutputSafetyTest, NoOutputIsAnInputOrAnotherOutputAndLegalNamesWork) {
  QEX_SKIP_WITHOUT_TESTDATA();
  const std::string reads = "which the run reads";
  const std::string same = "it is the same file as";
  const std::string directory = "it names a directory";
  // Links and a hard link made before the rows; each row that uses one lists it as left over.
  const TemporaryDirectory linkDirectory;
  const std::filesystem::path& links = linkDirectory.Path();
  const auto link = [&](const std::string& name, const std::string& to) {
    std::filesystem::create_symlink(to, links / name);
    return (links / name).string();
  };
  const std::string toData = link("intro.wav", In("intro.dat"));
  const std::string toText = link("text.trace", In("intro.txt"));
  const std::string toFont = link("font.mkv", In("alfa.bet"));
  const std::string toModule = link("song.wav", In("song.mod"));
  const std::string toScx = link("picture.png", In("credits.scx"));
  std::filesystem::create_hard_link(In("intro2.qim"), links / "hard.log");
  std::filesystem::create_directory(links / "frames");
  link("frames/frame-000001.png", In("present.qim"));
  const std::string longName = std::string(246, 'n');  // + ".wav" and the like: 250 bytes

  const std::vector<Row> rows = {
      // An output named like an input, by its name, through a link, by a hard link.
      {"--wav = intro.dat", Intro({"--wav", In("intro.dat")}), 2, reads, {}},
      {"--frame-log = qex.qim", Intro({"--frame-log", In("qex.qim")}), 2, reads, {}},
      {"--gf1-trace -> intro.txt", Intro({"--gf1-trace", toText}), 2, reads, {}},
      {"--record -> alfa.bet", Intro({"--record", toFont}), 2, reads, {}},
      {"--wav -> intro.dat", Intro({"--wav", toData}), 2, reads, {}},
      {"--frame-log hard link of intro2.qim",
       Intro({"--frame-log", (links / "hard.log").string()}),
       2,
       reads,
       {}},
      {"--dump-frames -> present.qim",
       Intro({"--dump-frames", "1", "--dump-dir", (links / "frames").string()}),
       2,
       reads,
       {}},
      // The DOS-style default: run in the data directory, without --data.
      {"default data directory, --wav intro.dat",
       Intro({"--wav", "intro.dat"}, false),
       2,
       reads,
       {},
       in.Path()},
      {"default data directory, --gf1-trace ./credits.scx",
       Intro({"--gf1-trace", "./credits.scx"}, false),
       2,
       reads,
       {},
       in.Path()},
      {"gusplay --wav = the module",
       Gusplay({In("song.mod"), "--wav", In("song.mod")}),
       2,
       reads,
       {}},
      {"gusplay --wav -> the module", Gusplay({In("song.mod"), "--wav", toModule}), 2, reads, {}},
      {"gusplay, the module by another name",
       Gusplay({"song.mod", "--wav", In("song.mod")}),
       2,
       reads,
       {},
       in.Path()},
      {"qim-decode a.qim a.qim",
       Introtool({"qim-decode", In("qex.qim"), In("qex.qim")}),
       2,
       reads,
       {}},
      {"qim-encode a.png a.png",
       Introtool({"qim-encode", In("picture.png"), In("picture.png")}),
       2,
       reads,
       {}},
      {"scx-decode -> the input",
       Introtool({"scx-decode", In("credits.scx"), toScx}),
       2,
       reads,
       {}},
      {"font-decode onto its picture",
       Introtool({"font-decode", In("alfa.bet"), In("credits.scx"), In("credits.scx")}),
       2,
       reads,
       {}},
      // Two outputs on one file.
      {"--wav X --gf1-trace X", Intro({"--wav", Out("x"), "--gf1-trace", Out("x")}), 2, same, {}},
      {"--wav X --frame-log X", Intro({"--wav", Out("x"), "--frame-log", Out("x")}), 2, same, {}},
      {"--record X --frame-log X",
       Intro({"--record", Out("x.mkv"), "--frame-log", Out("x.mkv")}),
       2,
       same,
       {}},
      {"--frame-log = a dumped frame",
       Intro({"--frame-log", Out("frame-000001.png"), "--dump-frames", "1", "--dump-dir",
              out.Path().string()}),
       2,
       same,
       {}},
      // A directory's name, which a file cannot take: ending in '/' (there or not), '.', '..'.
      {"--wav nodir/", Intro({"--wav", Out("nodir/")}), 2, directory, {}},
      {"--gf1-trace /", Intro({"--gf1-trace", "/"}), 2, directory, {}},
      {"--frame-log DIR/.", Intro({"--frame-log", Out(".")}), 2, directory, {}},
      // (A recording's name says its container first.)
      {"--record ..", Intro({"--record", Out("..")}), 2, "the name must end in .mkv", {}},
      {"gusplay --wav nodir/", Gusplay({In("song.mod"), "--wav", Out("nodir/")}), 2, directory, {}},
      {"qim-decode to nodir/",
       Introtool({"qim-decode", In("qex.qim"), Out("nodir/")}),
       1,
       directory,
       {}},
      {"qim-encode to nodir/",
       Introtool({"qim-encode", In("picture.png"), Out("nodir/")}),
       1,
       directory,
       {}},
      // '-' is no standard output (it carries the text); a file of that name is './-'.
      {"--wav -", Intro({"--wav", "-"}), 2, "'-' is not standard output here", {}},
      {"gusplay --wav -", Gusplay({In("song.mod"), "--wav", "-"}), 2, "is not standard output", {}},
      // Frames past the end of the run: one line names them; the run and its other outputs stand.
      {"--dump-frames past the end",
       Intro({"--dump-frames", "1,99999999", "--dump-dir", out.Path().string()}),
       0,
       "intro: --dump-frames: the run ended before frame 99999999",
       {"frame-000001.png"}},
      // Legal names up to the limit: the temporary names must fit as well.
      {"--wav, 250 bytes", Intro({"--wav", Out(longName + ".wav")}), 0, "", {longName + ".wav"}},
      {"--frame-log, 255 bytes",
       Intro({"--frame-log", Out(longName + "nnnnn.log")}),
       0,
       "",
       {longName + "nnnnn.log"}},
      {"--gf1-trace, 250 bytes",
       Intro({"--gf1-trace", Out(longName + ".trc")}),
       0,
       "",
       {longName + ".trc"},
       {},
       true},
      {"--record, 250 bytes",
       Intro({"--record", Out(longName + ".mkv"), "--record-size", "32x24"}),
       0,
       "",
       {longName + ".mkv"}},
      {"--dump-frames into a directory of 250 bytes",
       Intro({"--dump-frames", "1", "--dump-dir", Out(longName + ".dir")}),
       0,
       "",
       {longName + ".dir", longName + ".dir/frame-000001.png"}},
      {"gusplay --wav, 250 bytes",
       Gusplay({In("song.mod"), "--seconds", "1", "--wav", Out(longName + ".wav")}),
       0,
       "",
       {longName + ".wav"}},
      {"qim-decode, 250 bytes",
       Introtool({"qim-decode", In("qex.qim"), Out(longName + ".png")}),
       0,
       "",
       {longName + ".png"}},
  };
  for (const Row& row : rows) Check(row, WithoutCard(row.command, row.withCard));
}

TEST_F(OutputSafetyTest, TwoOutputsOfMakeAssetsOnOneFileAreRefused) {
  // make-assets writes seven files: a link among them would make two of them one.
  std::filesystem::create_symlink("qex.qim", out.Path() / "intro2.qim");
  Check({"make-assets, intro2.qim -> qex.qim",
         Introtool({"make-assets", out.Path().string()}),
         2,
         "it is the same file as",
         {"intro2.qim"}},
        Introtool({"make-assets", out.Path().string()}));
}

TEST_F(OutputSafetyTest, AnOutputDirectoryRemovedDuringTheRunFailsTheRunWithItsReason) {
  QEX_SKIP_WITHOUT_TESTDATA();
  // The directory goes once the run has begun writing into it; the run must notice at its end,
  // say which file and why, and fail. The run is held meanwhile, on the clock of no host: its
  // standard output is a pipe filled to the brim (a pipe holds 64 KiB on Linux), so its first
  // line of text (written after its outputs are open, before it plays) waits until the
  // directory is gone and the pipe is read.
  const auto gone = out.Path() / "gone";
  const TemporaryDirectory scratch;
  const auto removeWhenWritten = [&](std::vector<std::string> command) {
    const std::string dir = "'" + gone.string() + "'";
    const std::string pipe = "'" + (scratch.Path() / "pipe").string() + "'";
    const std::string script =
        "mkdir " + dir + " && rm -f " + pipe + " && mkfifo " + pipe + " && exec 3<>" + pipe +
        " && head -c 65536 /dev/zero >&3 || exit 99; \"$0\" \"$@\" >&3 & p=$!; " +
        "until [ -n \"$(ls -A " + dir + " 2>/dev/null)\" ] || ! kill -0 $p 2>/dev/null; do " +
        "sleep 0.01; done; rm -rf " + dir + "; cat <&3 >/dev/null & c=$!; wait $p; s=$?; " +
        "kill $c; exit $s";
    command.insert(command.begin(), {"/bin/sh", "-c", script});
    return command;
  };
  const std::string why = "No such file or directory";
  const std::vector<Row> rows = {
      {"--wav", Intro({"--wav", (gone / "a.wav").string()}), 2, why, {}},
      {"--frame-log", Intro({"--frame-log", (gone / "a.log").string()}), 2, why, {}},
      {"--gf1-trace", Intro({"--gf1-trace", (gone / "a.trace").string()}), 2, why, {}, {}, true},
      {"--record",
       Intro({"--record", (gone / "a.mkv").string(), "--record-size", "32x24"}),
       2,
       why,
       {}},
      {"gusplay --wav",
       Gusplay({In("song.mod"), "--seconds", "1", "--wav", (gone / "a.wav").string()}),
       2,
       why,
       {}},
  };
  for (const Row& row : rows) Check(row, removeWhenWritten(WithoutCard(row.command, row.withCard)));
}

// A program started with standard input, output or error closed (`>&-`): the first file it
// opened would take that number and get the text screen, a notice or a reason written into it.
// Every output is byte for byte what the run makes with all three open, and so is the exit code.
TEST_F(OutputSafetyTest, AClosedStandardDescriptorChangesNoOutput) {
  QEX_SKIP_WITHOUT_TESTDATA();
  const TemporaryDirectory modules;
  std::filesystem::copy_file(In("song.mod"), modules.Path() / "song.mod");
  const std::vector<std::vector<std::string>> commands = {
      Intro({"--wav", Out("a.wav"), "--gf1-trace", Out("a.trace"), "--frame-log", Out("a.log"),
             "--record", Out("a.mkv"), "--record-size", "32x24", "--dump-frames", "1,50",
             "--dump-dir", Out("frames")}),
      // The gain clips: a notice on standard error.
      Gusplay({In("song.mod"), "--gain", "30", "--seconds", "1", "--wav", Out("song.wav")}),
      Introtool({"qim-decode", In("qex.qim"), Out("qex.png")}),
      Introtool({"make-assets", Out("assets")}),
      {QEX_GOLDENTRACE_BINARY, "--rebaseline", "--modules", modules.Path().string(), "--golden",
       Out("golden")},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front());
    const auto open = test::RunProcess(command);
    const auto made = Contents(out.Path());
    ASSERT_FALSE(made.empty()) << open.err;
    for (int fd = 0; fd <= 2; ++fd) {
      SCOPED_TRACE("descriptor " + std::to_string(fd) + " closed");
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(out.Path(), ec))
        std::filesystem::remove_all(e.path(), ec);
      std::vector<std::string> closed = {"/bin/sh", "-c",
                                         "exec \"$0\" \"$@\" " + std::to_string(fd) + ">&-"};
      closed.insert(closed.end(), command.begin(), command.end());
      const auto r = test::RunProcess(closed);
      EXPECT_EQ(r.exitCode, open.exitCode) << r.err;
      EXPECT_TRUE(Contents(out.Path()) == made) << "an output differs";
      EXPECT_EQ(Contents(in.Path()), inputs) << "an input was changed";
    }
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(out.Path(), ec))
      std::filesystem::remove_all(e.path(), ec);
  }
}

std::string BigEndian(std::uint32_t word) {
  return {static_cast<char>(word >> 24), static_cast<char>(word >> 16),
          static_cast<char>(word >> 8), static_cast<char>(word)};
}
// A PNG chunk: length (the data's, unless given), type, data, CRC.
std::string PngChunk(const std::string& type, const std::string& data,
                     std::optional<std::uint32_t> length = {}) {
  const std::string body = type + data;
  return BigEndian(length.value_or(static_cast<std::uint32_t>(data.size()))) + body +
         BigEndian(host::Crc32(body.data(), body.size()));
}
// The signature, an 8-bit indexed header of this size and a palette of one colour.
std::string PngStart(std::uint32_t width, std::uint32_t height) {
  const std::string header =
      BigEndian(width) + BigEndian(height) + std::string("\x08\x03\0\0\0", 5);
  return "\x89PNG\r\n\x1a\n" + PngChunk("IHDR", header) + PngChunk("PLTE", std::string(3, '\0'));
}

// Hostile inputs of a few bytes that once cost gigabytes: each is refused with its reason, under
// a limit of 256 MiB of address space (not in a sanitizer's build, whose shadow memory needs
// more), and leaves nothing behind.
TEST_F(OutputSafetyTest, HostileInputsAreRefusedAtTheCostOfWhatTheyHold) {
  const TemporaryDirectory hostile;
  const auto put = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(hostile.Path() / name, std::ios::binary) << bytes;
    return (hostile.Path() / name).string();
  };
  // A text chunk declaring 2 GiB in a file of 154 bytes; a header of 16384 x 16384, no data.
  const std::string text =
      put("text.png",
          PngStart(1, 1) + PngChunk("tEXt", "Comment" + std::string(1, '\0') + std::string(86, 'x'),
                                    0x7FFF'FFFF));
  const std::string huge =
      put("huge.png", PngStart(16384, 16384) + PngChunk("IDAT", "") + PngChunk("IEND", ""));
  const auto before = Contents(hostile.Path());
  const std::vector<Row> rows = {
      {"qim-encode, a text chunk of 2 GiB",
       Introtool({"qim-encode", text, Out("a.qim")}),
       1,
       "a chunk runs past the end of the file",
       {}},
      {"scx-encode, 16384 x 16384 pixels",
       Introtool({"scx-encode", huge, Out("a.scx")}),
       1,
       "16384 x 16384 pixels, larger than any picture here",
       {}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> command = row.command;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    command.insert(command.begin(), {"/bin/sh", "-c", "ulimit -v 262144 && exec \"$0\" \"$@\""});
#endif
    Check(row, command);
  }
  EXPECT_EQ(Contents(hostile.Path()), before);
}

// Where there is no display the intro records itself under a name nobody gave: it replaces no
// file, neither one there at the start (it takes the next free name and says so) nor one made
// while it records (held stopped, as above, while intro.mp4 appears): that run fails, saying why,
// and the file made meanwhile stays as it was.
TEST_F(OutputSafetyTest, WithoutADisplayTheRecordingReplacesNoFile) {
  QEX_SKIP_WITHOUT_TESTDATA();
  const std::vector<std::string> intro = {
      QEX_INTRO_BINARY, "--no-card",        "--seed",        "0",    "--key-at", "0",
      "--data",         in.Path().string(), "--record-size", "32x24"};
  const test::ProcessSetting noDisplay = {out.Path(), {"DISPLAY", "WAYLAND_DISPLAY"}};
  std::ofstream(out.Path() / "intro.mp4") << "mine";
  std::filesystem::create_symlink("nowhere", out.Path() / "intro-2.mp4");
  auto r = test::RunProcess(intro, noDisplay);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("intro: intro.mp4 is there already: recording to intro-3.mp4\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("recorded in " + Out("intro-3.mp4")), std::string::npos) << r.err;
  EXPECT_EQ(test::Names(out.Path()),
            (std::vector<std::string>{"intro-2.mp4", "intro-3.mp4", "intro.mp4"}));
  EXPECT_EQ(test::Slurp(out.Path() / "intro.mp4"), "mine");

  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(out.Path(), ec))
    std::filesystem::remove_all(e.path(), ec);
  std::vector<std::string> meanwhile = {
      "/bin/sh", "-c",
      "\"$0\" \"$@\" & p=$!; until [ -n \"$(ls -A)\" ]; do sleep 0.01; done; kill -STOP $p; "
      "echo made > intro.mp4; kill -CONT $p; wait $p"};
  meanwhile.insert(meanwhile.end(), intro.begin(), intro.end());
  r = test::RunProcess(meanwhile, noDisplay);
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("cannot write the recording 'intro.mp4': a file of that name was made "
                       "meanwhile\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(test::Names(out.Path()), std::vector<std::string>{"intro.mp4"});
  EXPECT_EQ(test::Slurp(out.Path() / "intro.mp4"), "made\n");
  EXPECT_EQ(Contents(in.Path()), inputs) << "an input was changed";
}

constexpr const char* kUnshare = "/usr/bin/unshare";

// Two runs writing one output into one directory, the second in a PID namespace of its own (a
// container sharing the directory; another host on NFS is the same case): the first one's
// process id names no process there, and its temporary must still not count as a killed run's.
// The first is held stopped (SIGSTOP) from the moment its temporary is there until the second
// has ended; then both finish, the output is there, and no temporary is left.
TEST_F(OutputSafetyTest, AWriterInAnotherPidNamespaceKeepsItsTemporary) {
  QEX_SKIP_WITHOUT_TESTDATA();
  if (test::RunProcess({kUnshare, "-r", "--pid", "--fork", "/bin/true"}).exitCode != 0)
    GTEST_SKIP() << "no PID namespace of our own (unshare -r --pid --fork) is allowed here";
  const std::string script = "\"$0\" \"$@\" & p=$!; until [ -n \"$(ls -A '" + out.Path().string() +
                             "')\" ]; do sleep 0.01; done; kill -STOP $p; " + kUnshare +
                             " -r --pid --fork \"$0\" \"$@\"; i=$?; kill -CONT $p; " +
                             "wait $p && [ $i = 0 ]";
  const std::vector<std::string> command = {
      "/bin/sh",    "-c",          script,          QEX_INTRO_BINARY,
      "--headless", "--no-card",   "--seed",        "0",
      "--key-at",   "0",           "--data",        in.Path().string(),
      "--record",   Out("ns.mkv"), "--record-size", "32x24"};
  Check({"--record from two PID namespaces", {}, 0, "", {"ns.mkv"}}, command);
}

// A file system of 64 KiB, filled before the program starts, in a mount namespace of the test's
// own: every write into it fails with "No space left on device".
class FullDisk {
 public:
  explicit FullDisk(const std::filesystem::path& mountPoint) : at_(mountPoint) {}
  bool Available() const {
    const auto r = test::RunProcess({kUnshare, "-rm", "/bin/sh", "-c",
                                     "mount -t tmpfs -o size=64k tmpfs '" + at_.string() + "'"});
    return r.exitCode == 0;
  }
  // The command run with the disk mounted and full; what is on the disk at the end is listed in
  // `listing`, since the disk goes with the namespace.
  std::vector<std::string> Around(std::vector<std::string> command,
                                  const std::filesystem::path& listing) const {
    const std::string script = "mount -t tmpfs -o size=64k tmpfs '" + at_.string() +
                               "' || exit 99; cat /dev/zero > '" + at_.string() +
                               "/fill' 2>/dev/null; \"$0\" \"$@\"; rc=$?; ls -A '" + at_.string() +
                               "' > '" + listing.string() + "'; exit $rc";
    command.insert(command.begin(), {kUnshare, "-rm", "/bin/sh", "-c", script});
    return command;
  }

 private:
  std::filesystem::path at_;
};

TEST_F(OutputSafetyTest, AFullDiskFailsEveryOutputWithTheSystemsReason) {
  QEX_SKIP_WITHOUT_TESTDATA();
  TemporaryDirectory mountPoint, scratch;
  const FullDisk disk(mountPoint.Path());
  if (!disk.Available())
    GTEST_SKIP() << "no small file system to fill: mounting a tmpfs in a mount namespace of our "
                    "own (unshare -rm) is not allowed here";
  const auto full = [&](const std::string& name) { return (mountPoint.Path() / name).string(); };
  const std::string why = "No space left on device";
  const std::vector<Row> rows = {
      {"--wav", Intro({"--wav", full("a.wav")}), 2, why, {}},
      {"--frame-log", Intro({"--frame-log", full("a.log")}), 2, why, {}},
      {"--gf1-trace", Intro({"--gf1-trace", full("a.trace")}), 2, why, {}, {}, true},
      {"--record", Intro({"--record", full("a.mkv"), "--record-size", "32x24"}), 2, why, {}},
      {"--dump-frames",
       Intro({"--dump-frames", "1,2", "--dump-dir", mountPoint.Path().string()}),
       2,
       why,
       {}},
      {"gusplay --wav",
       Gusplay({In("song.mod"), "--seconds", "2", "--wav", full("a.wav")}),
       2,
       why,
       {}},
      // A run's outputs are one set: one that fails takes the others with it, whichever order
      // they finish in.
      {"--wav on the full disk, the other outputs elsewhere",
       Intro({"--wav", full("a.wav"), "--gf1-trace", Out("a.trace"), "--frame-log", Out("a.log"),
              "--record", Out("a.mkv"), "--record-size", "32x24"}),
       2,
       why,
       {},
       {},
       true},
      {"--frame-log on the full disk, the other outputs elsewhere",
       Intro({"--wav", Out("a.wav"), "--record", Out("a.mkv"), "--record-size", "32x24",
              "--frame-log", full("a.log")}),
       2,
       why,
       {}},
      {"qim-decode", Introtool({"qim-decode", In("qex.qim"), full("a.png")}), 1, why, {}},
      {"qim-encode", Introtool({"qim-encode", In("picture.png"), full("a.qim")}), 1, why, {}},
      {"make-assets", Introtool({"make-assets", mountPoint.Path().string()}), 1, why, {}},
      // A new directory is made whole or not at all.
      {"make-assets, a new directory", Introtool({"make-assets", full("data")}), 1, why, {}},
  };
  const auto listing = scratch.Path() / "listing";
  for (const Row& row : rows) {
    Check(row, disk.Around(WithoutCard(row.command, row.withCard), listing));
    // Nothing but the file that fills the disk: no output, no temporary.
    EXPECT_EQ(test::ReadLines(listing), std::vector<std::string>{"fill"}) << row.name;
  }
  // A failed write stops the run at once: with the key an hour of virtual time away, the run
  // ends before the intro's closing text.
  std::vector<std::string> late = Intro({"--wav", full("a.wav")});
  late[std::find(late.begin(), late.end(), "--key-at") - late.begin() + 1] = "3600000";
  const auto r = test::RunProcess(disk.Around(WithoutCard(late, false), listing));
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Tibbo from Copper Bay"), std::string::npos) << r.out;
  // So does gusplay's: a day of a looped song ends at the failure, before the line that tells
  // what was played.
  const auto day = test::RunProcess(disk.Around(
      Gusplay({In("song.mod"), "--repeat", "0", "--seconds", "86400", "--wav", full("a.wav")}),
      listing));
  EXPECT_EQ(day.exitCode, 2) << day.err;
  EXPECT_NE(day.err.find(why), std::string::npos) << day.err;
  EXPECT_EQ(day.out.find("played"), std::string::npos) << day.out;
}

}  // namespace
}  // namespace qex
