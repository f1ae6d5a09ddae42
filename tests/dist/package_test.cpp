// The Debian package as a user meets it: made from this build (dist/make-deb.sh, what the `deb`
// target runs), unpacked with dpkg-deb -x into a root of its own, and run from there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/run/data_directory.h"
#include "support/test_machine.h"

namespace qex {
namespace {

using test::RunProcess;
using test::Slurp;

// The program's path on the PATH, "" where it is not installed.
std::string Which(const char* program) {
  const test::ProcessResult found =
      RunProcess({"/bin/sh", "-c", std::string("command -v ") + program});
  return found.exitCode == 0 ? found.out.substr(0, found.out.find('\n')) : "";
}

TEST(DebianPackageTest, UnpackedItRunsTheIntroAndGusplayFromItsOwnRoot) {
  for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps"})
    if (Which(tool).empty()) GTEST_SKIP() << tool << " is not installed (Debian package dpkg-dev)";
  const std::string dpkgDeb = Which("dpkg-deb");
  const test::TemporaryDirectory out, root, elsewhere;
  std::vector<std::string> make = {QEX_SOURCE_DIR "/dist/make-deb.sh"};
#ifdef QEX_TEST_SANITIZED
  make.emplace_back("--uncompressed");  // tens of MB of sanitized programs: xz would take long
#endif
  make.insert(make.end(), {QEX_BUILD_DIR, out.Path().string()});
  const test::ProcessResult made = RunProcess(make);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::filesystem::path deb = made.out.substr(0, made.out.find('\n'));
  ASSERT_TRUE(std::filesystem::is_regular_file(deb)) << made.out;
  EXPECT_EQ(deb.filename().string().rfind("qexintro_" QEX_VERSION "_", 0), 0u) << deb;
  EXPECT_EQ(deb.extension(), ".deb");
  EXPECT_EQ(test::Names(out.Path()).size(), 1u) << "a temporary left beside the package";

  // The libraries the programs and modules link, as dpkg-shlibdeps named their packages.
  const test::ProcessResult depends = RunProcess({dpkgDeb, "--field", deb.string(), "Depends"});
  for (const char* library : {"libc6 ", "libpng16-16 ", "libsdl2-2.0-0 ", "libavcodec"})
    EXPECT_NE(depends.out.find(library), std::string::npos) << library << " in " << depends.out;

  ASSERT_EQ(RunProcess({dpkgDeb, "-x", deb.string(), root.Path().string()}).exitCode, 0);
  const std::filesystem::path usr = root.Path() / "usr";
  for (const char* file :
       {"bin/intro", "bin/gusplay", "bin/introtool", "lib/qexintro/qexintro-desktop.so",
        "lib/qexintro/qexintro-recording.so", "lib/qexintro/qexintro-zlib.so",
        "share/man/man6/intro.6.gz", "share/man/man6/qexintro.6.gz", "share/man/man1/gusplay.1.gz",
        "share/man/man1/introtool.1.gz", "share/icons/hicolor/48x48/apps/qexintro.png",
        "share/icons/hicolor/256x256/apps/qexintro.png", "share/doc/qexintro/copyright",
        "share/doc/qexintro/changelog.gz"})
    EXPECT_TRUE(std::filesystem::exists(usr / file)) << file;
  for (const char* name : host::kDataFileNames)
    EXPECT_EQ(Slurp(usr / "share" / "qexintro" / name),
              Slurp(std::filesystem::path(QEX_BUILD_DIR) / "data" / name))
        << name;
  const std::string entry = Slurp(usr / "share" / "applications" / "qexintro.desktop");
  EXPECT_NE(entry.find("\nExec=\"/usr/bin/intro\"\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nStartupWMClass=qexintro\n"), std::string::npos) << entry;

  // The unpacked intro, from a directory of no data files, finds the package's data and makes
  // the build's frames.
  const auto unpackedLog = out.Path() / "unpacked.log", buildLog = out.Path() / "build.log";
  const test::ProcessResult intro =
      RunProcess({(usr / "bin" / "intro").string(), "--headless", "--seed", "0", "--key-at", "0",
                  "--frame-log", unpackedLog.string()},
                 {elsewhere.Path(), {}});
  ASSERT_EQ(intro.exitCode, 0) << intro.err;
  EXPECT_EQ(intro.err, "");
  ASSERT_EQ(RunProcess({QEX_INTRO_BINARY, "--headless", "--seed", "0", "--key-at", "0", "--data",
                        QEX_BUILD_DIR "/data", "--frame-log", buildLog.string()})
                .exitCode,
            0);
  EXPECT_GT(test::ReadLines(unpackedLog).size(), 2000u);
  EXPECT_EQ(Slurp(unpackedLog), Slurp(buildLog));

  // The unpacked gusplay plays the intro's own module, as the build's does.
  const auto unpackedWav = out.Path() / "unpacked.wav", buildWav = out.Path() / "build.wav";
  const std::string module = (usr / "share" / "qexintro" / "intro.dat").string();
  const test::ProcessResult played = RunProcess({(usr / "bin" / "gusplay").string(), "--seconds",
                                                 "2", "--wav", unpackedWav.string(), module});
  ASSERT_EQ(played.exitCode, 0) << played.err;
  ASSERT_EQ(RunProcess({QEX_GUSPLAY_BINARY, "--seconds", "2", "--wav", buildWav.string(), module})
                .exitCode,
            0);
  EXPECT_EQ(std::filesystem::file_size(unpackedWav), 44u + 2 * 44'100 * 4);
  EXPECT_EQ(Slurp(unpackedWav), Slurp(buildWav));

#ifndef QEX_TEST_SANITIZED
  // The package as one would publish it (not a sanitizer build's): no lintian error or warning.
  if (const std::string lintian = Which("lintian"); !lintian.empty()) {
    const test::ProcessResult lint =
        RunProcess({lintian, "--fail-on", "error,warning", deb.string()});
    EXPECT_EQ(lint.exitCode, 0) << lint.out << lint.err;
  }
#endif
}

}  // namespace
}  // namespace qex
