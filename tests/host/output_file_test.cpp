// Outputs written whole: through symbolic links, and under temporary names of their own.
#include "host/files/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include "host/files/png_file.h"
#include "host/files/wav_file.h"
#include "host/headless/frame_outputs.h"
#include "host/headless/gf1_trace.h"
#include "host/recording/recorder.h"
#include "machine/time.h"
#include "machine/vga.h"
#include "support/test_machine.h"
#include "tools/introtool/files.h"

namespace qex {
namespace {

using test::TemporaryDirectory;

using test::Names;
using test::Slurp;

TEST(OutputFilePathsTest, LinksAreFollowedToTheirFinalTarget) {
  TemporaryDirectory dir;
  const auto real = dir.Path() / "real.wav";
  std::ofstream(real) << "x";
  // A relative link to an absolute one; a relative link is read from its own directory.
  std::filesystem::create_directory(dir.Path() / "links");
  std::filesystem::create_symlink(real, dir.Path() / "links" / "b");
  std::filesystem::create_symlink("b", dir.Path() / "links" / "a");
  std::filesystem::create_symlink("../nowhere.wav", dir.Path() / "links" / "dangling");
  const struct {
    std::filesystem::path path, target;
  } cases[] = {
      {real, real},
      {dir.Path() / "new.wav", dir.Path() / "new.wav"},
      {"plain.wav", "plain.wav"},
      {dir.Path() / "links" / "a", real},
      {dir.Path() / "links" / "dangling", dir.Path() / "links" / ".." / "nowhere.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const host::OutputFilePaths paths = host::OutputFilePathsFor(c.path);
    EXPECT_EQ(paths.target, c.target);
    // Beside the target, under a name that shows whose it is.
    EXPECT_EQ(paths.temporary.parent_path(), c.target.parent_path());
    EXPECT_EQ(paths.temporary.filename().string().rfind(c.target.filename().string() + ".part-", 0),
              0u)
        << paths.temporary;
  }
}

// Every shape a path may have: a name that ends in '/', '.' or '..' (the root too) names a
// directory, existing or not, itself or through a link, and is refused; names that only look
// alike are files. The temporary's name is made for each without fault (the debug build checks).
TEST(OutputFilePathsTest, EveryShapeOfPathIsAFileOrRefusedAsADirectorysName) {
  TemporaryDirectory dir;
  const auto& d = dir.Path();
  std::filesystem::create_directory(d / "sub");
  std::ofstream(d / "file.wav") << "x";
  std::filesystem::create_symlink("nowhere/", d / "to-a-slash");
  const std::string directory = "it names a directory";
  const struct {
    std::filesystem::path path;
    std::string obstacle;  // a part of the reason; empty: a file may be written there
  } cases[] = {
      {"", "the file name is empty"},
      {"/", directory},
      {"//", directory},
      {".", directory},
      {"..", directory},
      {"./", directory},
      {"nodir/", directory},
      {d / "nodir" / "", directory},
      {d / "sub" / "", directory},
      {d / "sub" / ".", directory},
      {d / "sub" / "..", directory},
      {d / "file.wav" / "", directory},
      {d / "to-a-slash", directory},
      {d / "sub", "it is a directory"},
      {d / "...", ""},
      {d / "a.wav.", ""},
      {d / ".hidden", ""},
      {d / "sub" / ".." / "new.wav", ""},
      {"relative.wav", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string obstacle = host::OutputFileObstacle(c.path);
    if (c.obstacle.empty())
      EXPECT_EQ(obstacle, "");
    else
      EXPECT_NE(obstacle.find(c.obstacle), std::string::npos) << obstacle;
    const host::OutputFilePaths paths = host::OutputFilePathsFor(c.path);
    EXPECT_EQ(paths.temporary.parent_path(), paths.target.parent_path());
    EXPECT_EQ(paths.temporary.filename().string().rfind(paths.target.filename().string(), 0), 0u);
  }
}

TEST(OutputFilePathsTest, TwoTemporariesForTheSameTargetDiffer) {
  const auto first = host::OutputFilePathsFor("run.wav");
  const auto second = host::OutputFilePathsFor("run.wav");
  EXPECT_EQ(first.target, second.target);
  EXPECT_NE(first.temporary, second.temporary);
}

// One of the writers of whole files: Begin opens it (false with a reason), Finish puts it in
// place. `variant` changes what is written.
struct Writer {
  std::string name;
  std::function<std::function<bool(std::string*)>(const std::filesystem::path&, int variant,
                                                  std::string* error)>
      begin;
};

std::vector<Writer> Writers() {
  using Finish = std::function<bool(std::string*)>;
  return {
      {"wav",
       [](const std::filesystem::path& path, int variant, std::string* error) -> Finish {
         auto wav = std::make_shared<host::WavFileWriter>(path);
         if (!wav->Open(error)) return nullptr;
         const std::int16_t frame[2] = {static_cast<std::int16_t>(variant), 0};
         wav->WriteFrames(frame, 1);
         return [wav](std::string* e) { return wav->Finish(e); };
       }},
      {"frame log",
       [](const std::filesystem::path& path, int variant, std::string* error) -> Finish {
         auto log = std::make_shared<host::FrameLogWriter>();
         if (!log->Open(path, error)) return nullptr;
         machine::Vga vga;
         vga.SetMode(machine::Vga::kModeGraphics);
         vga.Window()[0] = static_cast<std::uint8_t>(variant);
         log->OnRetrace(1, machine::RetraceInstant(1), vga);
         return [log](std::string* e) { return log->Finish(e); };
       }},
      {"gf1 trace",
       [](const std::filesystem::path& path, int, std::string* error) -> Finish {
         auto trace = std::make_shared<host::Gf1TraceWriter>(path);
         if (!trace->Open(error)) return nullptr;
         return [trace](std::string* e) { return trace->Finish(e); };
       }},
      {"recording",
       [](const std::filesystem::path& path, int variant, std::string* error) -> Finish {
         std::shared_ptr<host::Recorder> recorder = host::Recorder::Open({path, 64, 48}, error);
         if (!recorder) return nullptr;
         machine::Vga vga;
         vga.SetMode(machine::Vga::kModeGraphics);
         vga.Window()[0] = static_cast<std::uint8_t>(variant);
         std::vector<std::int16_t> sound(2 * 630, static_cast<std::int16_t>(variant));
         recorder->WriteFrames(sound.data(), 630);
         recorder->OnRetrace(1, machine::RetraceInstant(1), vga);
         return [recorder](std::string* e) { return recorder->Finish(e); };
       }},
      {"png",
       [](const std::filesystem::path& path, int variant, std::string*) -> Finish {
         return [path, variant](std::string* e) {
           host::IndexedImage image{2, 1, {0, 1}, {{0, 0, 0}, {255, 255, 255}}};
           image.pixels[0] = static_cast<std::uint8_t>(variant & 1);
           return host::WriteIndexedPng(path, image, e);
         };
       }},
      {"introtool",
       [](const std::filesystem::path& path, int variant, std::string*) -> Finish {
         return [path, variant](std::string* e) {
           return introtool::WriteFileBytes(path, {static_cast<std::uint8_t>(variant)}, e);
         };
       }},
  };
}

bool WriteWhole(const Writer& writer, const std::filesystem::path& path, int variant,
                std::string* error) {
  const auto finish = writer.begin(path, variant, error);
  return finish && finish(error);
}

// Recordings are named by their container.
std::string OutputName(const Writer& writer, const std::string& stem) {
  return writer.name == "recording" ? stem + ".mkv" : stem;
}

TEST(OutputFileWritersTest, ASymlinkedOutputIsWrittenThroughAndStaysALink) {
  for (const Writer& writer : Writers()) {
    SCOPED_TRACE(writer.name);
    TemporaryDirectory synced, links;
    const std::string name = OutputName(writer, "out");
    const auto real = synced.Path() / name;
    std::ofstream(real) << "old";
    // A relative link to a relative link to the file.
    std::filesystem::create_symlink(std::filesystem::relative(real, links.Path()),
                                    links.Path() / "hop");
    std::filesystem::create_symlink("hop", links.Path() / name);
    std::string error;
    ASSERT_TRUE(WriteWhole(writer, links.Path() / name, 1, &error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(links.Path() / name));
    EXPECT_TRUE(std::filesystem::is_symlink(links.Path() / "hop"));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(real)));
    EXPECT_NE(Slurp(real), "old");
    EXPECT_EQ(Names(synced.Path()), std::vector<std::string>{name});
    EXPECT_EQ(Names(links.Path()), (std::vector<std::string>{"hop", name}));
  }
}

TEST(OutputFileWritersTest, AReplacedFileKeepsItsPermissions) {
  namespace fs = std::filesystem;
  for (const Writer& writer : Writers()) {
    SCOPED_TRACE(writer.name);
    TemporaryDirectory dir;
    const auto path = dir.Path() / OutputName(writer, "out");
    std::ofstream(path) << "old";
    const fs::perms kept = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(path, kept);
    std::string error;
    ASSERT_TRUE(WriteWhole(writer, path, 1, &error)) << error;
    EXPECT_NE(Slurp(path), "old");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, kept);
  }
}

TEST(OutputFileWritersTest, ADanglingLinkGetsItsFileWhereItsDirectoryExists) {
  for (const Writer& writer : Writers()) {
    SCOPED_TRACE(writer.name);
    TemporaryDirectory dir;
    const std::string name = OutputName(writer, "out");
    std::filesystem::create_directory(dir.Path() / "synced");
    std::filesystem::create_symlink("synced/" + name, dir.Path() / name);
    std::string error;
    ASSERT_TRUE(WriteWhole(writer, dir.Path() / name, 1, &error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / name));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.Path() / "synced" / name));
    EXPECT_EQ(Names(dir.Path() / "synced"), std::vector<std::string>{name});

    // A link into a directory that does not exist, or a loop of links: a one-line refusal.
    const auto lost = dir.Path() / OutputName(writer, "lost");
    const auto loop = dir.Path() / OutputName(writer, "loop");
    std::filesystem::create_symlink("missing/" + lost.filename().string(), lost);
    std::filesystem::create_symlink(loop.filename(), loop);
    for (const auto& refused : {lost, loop}) {
      SCOPED_TRACE(refused);
      error.clear();
      EXPECT_FALSE(WriteWhole(writer, refused, 1, &error));
      EXPECT_NE(error.find(refused.string()), std::string::npos) << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
      EXPECT_TRUE(std::filesystem::is_symlink(refused));
    }
    std::vector<std::string> names = {lost.filename(), loop.filename(), name, "synced"};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Names(dir.Path()), names);
  }
}

TEST(OutputFileWritersTest, TwoWritersOfTheSameFileAtOnceEachWriteTheirOwnTemporary) {
  // Two runs writing the same output at the same time: each finishes, and the file is the one
  // finished last, whole.
  for (const Writer& writer : Writers()) {
    SCOPED_TRACE(writer.name);
    TemporaryDirectory dir;
    const auto path = dir.Path() / OutputName(writer, "out");
    const auto alone = dir.Path() / OutputName(writer, "alone");
    std::string error;
    ASSERT_TRUE(WriteWhole(writer, alone, 2, &error)) << error;
    const auto first = writer.begin(path, 1, &error);
    ASSERT_TRUE(first) << error;
    const auto second = writer.begin(path, 2, &error);
    ASSERT_TRUE(second) << error;
    EXPECT_TRUE(first(&error)) << error;
    EXPECT_TRUE(second(&error)) << error;
    EXPECT_EQ(Slurp(path), Slurp(alone));
    EXPECT_EQ(Names(dir.Path()),
              (std::vector<std::string>{alone.filename().string(), path.filename().string()}));
  }
}

TEST(OutputFileWritersTest, NamesUpToTheLimitAreWrittenThoughTheirTemporariesWouldNotFit) {
  // "<name>.part-<pid>-<n>" passes the 255 bytes of a name from 242 bytes on.
  for (const Writer& writer : Writers()) {
    SCOPED_TRACE(writer.name);
    TemporaryDirectory dir;
    for (const std::size_t length : {230u, 242u, 250u, 255u}) {
      SCOPED_TRACE(length);
      const std::string stem(length - OutputName(writer, "").size(), 'n');
      const auto path = dir.Path() / OutputName(writer, stem);
      ASSERT_EQ(path.filename().string().size(), length);
      std::string error;
      EXPECT_TRUE(WriteWhole(writer, path, 1, &error)) << error;
      EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{path.filename().string()});
      std::filesystem::remove(path);
    }
  }
}

// The largest file this process may write, as a full disk would have it: a write past it fails
// with EFBIG ("File too large") instead of ending the process by SIGXFSZ.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  sighandler_t oldHandler_;
};

TEST(OutputFileWritersTest, AFailedWriteNamesTheFileAndTheSystemsReasonAndLeavesNothing) {
  for (const Writer& writer : Writers()) {
    if (writer.name == "gf1 trace") continue;  // writes nothing without a card's accesses
    SCOPED_TRACE(writer.name);
    TemporaryDirectory dir;
    const auto path = dir.Path() / OutputName(writer, "out");
    std::string error;
    {
      const ScopedFileSizeLimit full(0);
      EXPECT_FALSE(WriteWhole(writer, path, 1, &error));
    }
    EXPECT_NE(error.find("'" + path.string() + "'"), std::string::npos) << error;
    EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  }
}

TEST(OutputFileWritersTest, APngWriteThatFailsInsideLibpngUnwindsCleanly) {
  // A picture of noise is larger than the stream's buffer, so the write fails inside libpng,
  // which longjmps out of its calls (LeakSanitizer, in the debug build, sees anything skipped).
  host::IndexedImage image{320, 200, std::vector<std::uint8_t>(64'000), {}};
  std::mt19937 noise(7);
  for (auto& pixel : image.pixels) pixel = static_cast<std::uint8_t>(noise());
  image.palette.assign(256, {1, 2, 3});
  TemporaryDirectory dir;
  const auto path = dir.Path() / "noise.png";
  std::string error;
  {
    const ScopedFileSizeLimit full(20'000);
    EXPECT_FALSE(host::WriteIndexedPng(path, image, &error));
  }
  EXPECT_EQ(error, "cannot write '" + path.string() + "': " + std::strerror(EFBIG));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  EXPECT_TRUE(host::WriteIndexedPng(path, image, &error)) << error;
}

// The id of a process that has ended.
pid_t EndedProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(OutputFileWritersTest, AStaleTemporaryOfTheSameOutputIsRemovedWhenItsProcessIsGone) {
  for (const Writer& writer : Writers()) {
    SCOPED_TRACE(writer.name);
    TemporaryDirectory dir;
    const std::string name = OutputName(writer, "out");
    const std::string dead = std::to_string(EndedProcess());
    const std::string alive = std::to_string(getppid());
    const std::string longName = OutputName(writer, std::string(250, 'n'));
    // A killed run's temporary of the output, and of a long name cut short to fit.
    const std::vector<std::string> stale = {
        name + ".part-" + dead + "-0",
        name + ".part-" + dead + "-17",
        longName.substr(0, 255 - (".part-" + dead + "-3").size()) + ".part-" + dead + "-3",
    };
    // A running process's, another output's, names that only look alike, and a directory.
    const std::vector<std::string> kept = {
        name + ".part-" + alive + "-0",   "other" + name + ".part-" + dead + "-0",
        name + ".part-" + dead + "-x",    name + ".part-" + dead,
        name + ".partial-" + dead + "-0", "keep.part-" + dead + "-0",
    };
    for (const std::string& file : stale) std::ofstream(dir.Path() / file) << "half";
    for (const std::string& file : kept) std::ofstream(dir.Path() / file) << "half";
    std::filesystem::create_directory(dir.Path() / (name + ".part-" + dead + "-1"));
    std::string error;
    ASSERT_TRUE(WriteWhole(writer, dir.Path() / name, 1, &error)) << error;
    ASSERT_TRUE(WriteWhole(writer, dir.Path() / longName, 1, &error)) << error;
    std::vector<std::string> expected = kept;
    expected.insert(expected.end(), {name, longName, name + ".part-" + dead + "-1"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(dir.Path()), expected);
  }
}

// A process that holds a writer's lock (an open file description lock) on `path` until it goes.
class LockHolder {
 public:
  explicit LockHolder(const std::filesystem::path& path) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(release_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(release_[1]);  // so that the parent's close is the end of the pipe
      const int fd = open(path.c_str(), O_WRONLY);
      struct flock whole {};
      whole.l_type = F_WRLCK;
      const bool locked = fd >= 0 && fcntl(fd, F_OFD_SETLK, &whole) == 0;
      char byte = locked ? 'y' : 'n';
      if (write(ready[1], &byte, 1) != 1 || read(release_[0], &byte, 1) < 0) _exit(1);
      _exit(0);
    }
    close(release_[0]);
    release_[0] = -1;
    char byte = 0;
    locked_ = pid_ > 0 && read(ready[0], &byte, 1) == 1 && byte == 'y';
    close(ready[0]);
    close(ready[1]);
  }
  ~LockHolder() {
    close(release_[1]);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool Locked() const { return locked_; }

 private:
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool locked_ = false;
};

// A temporary whose name gives a process that is gone here, but on which a writer holds its lock
// (a writer in another PID namespace or on another host), is a live writer's: it stays.
TEST(OutputFileWritersTest, ATemporaryALockIsHeldOnStaysWhateverItsProcessId) {
  const Writer writer = Writers().front();
  TemporaryDirectory dir;
  const std::string name = OutputName(writer, "out");
  const std::string live = name + ".part-" + std::to_string(EndedProcess()) + "-0";
  const std::string stale = name + ".part-" + std::to_string(EndedProcess()) + "-1";
  std::ofstream(dir.Path() / live) << "half";
  std::ofstream(dir.Path() / stale) << "half";
  const LockHolder holder(dir.Path() / live);
  ASSERT_TRUE(holder.Locked());
  std::string error;
  ASSERT_TRUE(WriteWhole(writer, dir.Path() / name, 1, &error)) << error;
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{name, live}));
}

TEST(FileIdentityTest, NamesOfOneFileHaveOneIdentity) {
  TemporaryDirectory dir;
  const auto file = dir.Path() / "file";
  std::ofstream(file) << "x";
  std::filesystem::create_symlink("file", dir.Path() / "link");
  std::filesystem::create_hard_link(file, dir.Path() / "hard");
  std::filesystem::create_directory(dir.Path() / "sub");
  std::filesystem::create_symlink("sub", dir.Path() / "sublink");
  std::filesystem::create_symlink("new", dir.Path() / "tonew");
  const struct {
    std::filesystem::path a, b;
    bool same;
  } cases[] = {
      {file, dir.Path() / "link", true},
      {file, dir.Path() / "hard", true},
      {file, dir.Path() / "sub" / ".." / "file", true},
      {dir.Path() / "new", dir.Path() / "sublink" / ".." / "new", true},
      {dir.Path() / "new", dir.Path() / "tonew", true},
      {dir.Path() / "sub" / "new", dir.Path() / "sublink" / "new", true},
      {dir.Path() / "missing" / "x", dir.Path() / "missing" / "." / "x", true},
      {file, dir.Path() / "new", false},
      {dir.Path() / "new", dir.Path() / "sub" / "new", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a.string() + " " + c.b.string());
    EXPECT_EQ(host::IdentityOf(c.a) == host::IdentityOf(c.b), c.same);
  }
}

}  // namespace
}  // namespace qex
