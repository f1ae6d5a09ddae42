// The installation as a user makes it: `cmake --install` into a prefix of its own, then the
// installed programs run from there, the intro finding its data without --data.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "driver/intro.h"
#include "host/run/data_directory.h"
#include "support/test_machine.h"

namespace qex {
namespace {

using test::Slurp;

// The width and height in a PNG file's header.
std::pair<int, int> PngSize(const std::filesystem::path& path) {
  const std::string b = Slurp(path);
  if (b.size() < 24 || b.compare(1, 3, "PNG") != 0) return {0, 0};
  auto be32 = [&](std::size_t at) {
    int v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

// One test, one installation: each test runs in a process of its own, and two installs of one
// build tree at once would share its install manifest.
TEST(InstallTest, InstallsEverythingAndTheInstalledIntroRunsWithItsOwnDataFromAnyDirectory) {
  const test::TemporaryDirectory prefix;
  const test::ProcessResult install = test::RunProcess(
      {QEX_CMAKE_COMMAND, "--install", QEX_BUILD_DIR, "--prefix", prefix.Path().string()});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  const std::filesystem::path& root = prefix.Path();

  // From an empty directory, with no --data: the data installed beside the program, the same
  // frames as the build's data gives.
  const test::TemporaryDirectory elsewhere, out;
  const auto installedLog = out.Path() / "installed.log";
  const auto buildLog = out.Path() / "build.log";
  const test::ProcessResult installed =
      test::RunProcess({(root / "bin" / "intro").string(), "--headless", "--seed", "0", "--key-at",
                        "0", "--frame-log", installedLog.string()},
                       {elsewhere.Path(), {}});
  ASSERT_EQ(installed.exitCode, 0) << installed.err;
  std::string text;
  for (std::string_view line : kStartupLines) text += std::string(line) + "\n";
  for (std::string_view line : kClosingNote) text += std::string(line) + "\n";
  EXPECT_EQ(installed.out, text);
  EXPECT_EQ(installed.err, "");
  const test::ProcessResult build = test::RunProcess(
      {QEX_INTRO_BINARY, "--headless", "--seed", "0", "--key-at", "0", "--data",
       (std::filesystem::path(QEX_BUILD_DIR) / "data").string(), "--frame-log", buildLog.string()});
  ASSERT_EQ(build.exitCode, 0) << build.err;
  EXPECT_GT(test::ReadLines(installedLog).size(), 2000u);
  EXPECT_EQ(test::ReadLines(installedLog), test::ReadLines(buildLog));

  // The recorder's module, installed apart from the programs, is found and loads.
  const auto recording = out.Path() / "installed.mkv";
  const test::ProcessResult recorded =
      test::RunProcess({(root / "bin" / "intro").string(), "--headless", "--seed", "0", "--key-at",
                        "0", "--record", recording.string(), "--record-size", "native"},
                       {elsewhere.Path(), {}});
  ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
  EXPECT_GT(std::filesystem::file_size(recording), 0u);
  EXPECT_TRUE(
      std::filesystem::is_regular_file(root / "lib" / "qexintro" / "qexintro-recording.so"));

  // Without the installed data it says where it looked, and runs nothing.
  std::filesystem::rename(root / "share" / "qexintro", root / "share" / "moved");
  const test::ProcessResult without =
      test::RunProcess({(root / "bin" / "intro").string(), "--headless"}, {elsewhere.Path(), {}});
  std::filesystem::rename(root / "share" / "moved", root / "share" / "qexintro");
  EXPECT_EQ(without.exitCode, 2);
  EXPECT_EQ(without.out, "");
  EXPECT_NE(
      without.err.find("is in '" + elsewhere.Path().string() + "', '" + (root / "data").string() +
                       "' or '" + (root / "share" / "qexintro").string() +
                       "' (--data DIR names the directory that holds them)\n"),
      std::string::npos)
      << without.err;

  // The other programs, the data, the man pages and the desktop entry.
  for (const char* program : {"intro", "gusplay", "introtool"}) {
    SCOPED_TRACE(program);
    const auto path = root / "bin" / program;
    ASSERT_EQ(access(path.c_str(), X_OK), 0);
    const test::ProcessResult help = test::RunProcess({path.string(), "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind(std::string("usage: ") + program, 0), 0u) << help.out;
  }
  // The data is the build's, file for file.
  for (const char* name : host::kDataFileNames) {
    SCOPED_TRACE(name);
    const auto file = root / "share" / "qexintro" / name;
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    EXPECT_EQ(Slurp(file), Slurp(std::filesystem::path(QEX_BUILD_DIR) / "data" / name));
  }

  // Man pages for the three, which the formatter reads without a warning.
  const auto man = root / "share" / "man";
  for (const auto& page : {man / "man6" / "intro.6", man / "man1" / "gusplay.1",
                           man / "man1" / "introtool.1", man / "man6" / "qexintro.6"}) {
    SCOPED_TRACE(page.string());
    ASSERT_TRUE(std::filesystem::is_regular_file(page));
    if (page.filename() == "qexintro.6") {
      EXPECT_EQ(Slurp(page), ".so man6/intro.6\n");
      continue;
    }
    EXPECT_EQ(Slurp(page).rfind(".TH ", 0), 0u);
    // The pages with an option list are the build's, the list written in.
    if (page.filename() == "intro.6" || page.filename() == "gusplay.1") {
      EXPECT_EQ(Slurp(page), Slurp(std::filesystem::path(QEX_BUILD_DIR) / "man" / page.filename()));
    }
    if (access("/usr/bin/groff", X_OK) == 0) {
      const test::ProcessResult format =
          test::RunProcess({"/usr/bin/groff", "-man", "-Tutf8", "-ww", "-z", page.string()});
      EXPECT_EQ(format.exitCode, 0);
      EXPECT_EQ(format.err, "");
    }
  }

  // The desktop entry starts the installed program by its full path, with the icon, which is
  // there in each size.
  const std::string entry = Slurp(root / "share" / "applications" / "qexintro.desktop");
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u) << entry;
  EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nExec=\"" + (root / "bin" / "intro").string() + "\"\n"), std::string::npos)
      << entry;
  EXPECT_NE(entry.find("\nIcon=qexintro\n"), std::string::npos) << entry;
  // The window's class, by which a dock shows the running intro under this entry.
  EXPECT_NE(entry.find("\nStartupWMClass=qexintro\n"), std::string::npos) << entry;
  for (int size : {48, 128, 256}) {
    const std::string dir = std::to_string(size) + "x" + std::to_string(size);
    EXPECT_EQ(PngSize(root / "share" / "icons" / "hicolor" / dir / "apps" / "qexintro.png"),
              std::make_pair(size, size));
  }
}

}  // namespace
}  // namespace qex
