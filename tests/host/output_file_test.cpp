// Outputs written whole: through symbolic links, and under temporary names of their own.
#include "host/common/output_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "host/common/png_file.h"
#include "host/common/wav_file.h"
#include "host/headless/gf1_trace.h"
#include "host/recording/recorder.h"
#include "machine/time.h"
#include "machine/vga.h"
#include "support/test_machine.h"
#include "tools/introtool/files.h"

namespace qex {
namespace {

using test::TemporaryDirectory;

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> Names(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(directory))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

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
    EXPECT_NE(ReadText(real), "old");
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
    EXPECT_NE(ReadText(path), "old");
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
    EXPECT_EQ(ReadText(path), ReadText(alone));
    EXPECT_EQ(Names(dir.Path()),
              (std::vector<std::string>{alone.filename().string(), path.filename().string()}));
  }
}

}  // namespace
}  // namespace qex
