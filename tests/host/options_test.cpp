/*
 * Checks how FindDataDirectory settles on a data directory from the options, the program's own
 * path and what is on disk. The first test lays out a build tree and an installation in temporary
 * directories, then runs a table of cases over them, resetting the data files before each one. A
 * search that succeeds leaves its choice in the options; one that fails returns false with a
 * reason. The second test pins the exact wording of those reasons, carrying one options object
 * through three failing calls.
 */
#include "host/options/options.h"

#include <gtest/gtest.h>

#include <fstream>

#include "host/run/data_directory.h"
#include "support/test_machine.h"

namespace qex::host {
namespace {

TEST(DefaultDataDirectoryTest,
     TheBuildsOrTheInstalledDataIsTakenOnlyWhenTheCurrentDirectoryHasNone) {
  // A build tree: <build>/host/intro and <build>/data/; an installation: <prefix>/bin/intro and
  // <prefix>/share/qexintro/.
  const test::TemporaryDirectory build, prefix, elsewhere, partial;
  // Both data directories exist in every case, so the cases without data show that an empty
  // directory does not count as found.
  std::filesystem::create_directories(build.Path() / "host");
  std::filesystem::create_directories(build.Path() / "data");
  std::filesystem::create_directories(prefix.Path() / "bin");
  std::filesystem::create_directories(prefix.Path() / "share" / "qexintro");
  const std::filesystem::path buildProgram = build.Path() / "host" / "intro";
  const std::filesystem::path installedProgram = prefix.Path() / "bin" / "intro";
  const std::filesystem::path installedData = prefix.Path() / "share" / "qexintro";
  // One file of three bytes is enough for this directory to be taken: the set need not be
  // complete.
  partial.Write("qex.qim", {1, 2, 3});

  struct Case {
    const char* name;
    std::filesystem::path directory;
    bool given, buildHasData, installHasData;
    // The program is only a path, with no file made there. Its grandparent leads to the data:
    // <build>/host/intro gives <build>/data.
    std::filesystem::path program, expected;  // expected empty: refused
  };
  const Case cases[] = {
      {"nothing here, the build's data", elsewhere.Path(), false, true, true, buildProgram,
       build.Path() / "data"},
      {"nothing here, the installed data", elsewhere.Path(), false, true, true, installedProgram,
       installedData},
      {"nothing here, no build data either",
       elsewhere.Path(),
       false,
       false,
       false,
       buildProgram,
       {}},
      {"nothing here, nothing installed either",
       elsewhere.Path(),
       false,
       false,
       false,
       installedProgram,
       {}},
      {"one of the files here", partial.Path(), false, true, true, buildProgram, partial.Path()},
      {"--data given, holding one", partial.Path(), true, true, true, buildProgram, partial.Path()},
      {"--data given, holding none", elsewhere.Path(), true, true, true, buildProgram, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files left by the case before would make a refusal case succeed; removing one that is not
    // there is no error.
    std::filesystem::remove(build.Path() / "data" / "intro.dat");
    std::filesystem::remove(installedData / "intro.dat");
    if (c.buildHasData) std::ofstream(build.Path() / "data" / "intro.dat") << "M.K.";
    if (c.installHasData) std::ofstream(installedData / "intro.dat") << "M.K.";
    // Fresh options for each case, since a successful search overwrites dataDirectory.
    IntroOptions options;
    options.dataDirectory = c.directory;
    options.dataDirectoryGiven = c.given;
    std::string error;
    const bool found = FindDataDirectory(&options, c.program, &error);
    EXPECT_EQ(found, !c.expected.empty()) << error;
    if (found) {
      EXPECT_EQ(options.dataDirectory, c.expected);
    } else {
      EXPECT_EQ(error.find('\n'), std::string::npos);
    }
  }
}

TEST(DefaultDataDirectoryTest, FindingNoneSaysWhereItLooked) {
  const test::TemporaryDirectory prefix, elsewhere;
  IntroOptions options;
  options.dataDirectory = elsewhere.Path();
  std::string error;
  ASSERT_FALSE(FindDataDirectory(&options, prefix.Path() / "bin" / "intro", &error));
  EXPECT_EQ(error,
            "none of the intro's data files (intro.dat, qex.qim, present.qim, intro2.qim, "
            "credits.scx, intro.txt, alfa.bet) is in '" +
                elsewhere.Path().string() + "', '" + (prefix.Path() / "data").string() + "' or '" +
                (prefix.Path() / "share" / "qexintro").string() +
                "' (--data DIR names the directory that holds them)");

  // The failed call left dataDirectory as it was, so the same options serve again. With the
  // directory given, the program's path adds no places and the message names one directory instead
  // of three.
  options.dataDirectoryGiven = true;
  ASSERT_FALSE(FindDataDirectory(&options, prefix.Path() / "bin" / "intro", &error));
  EXPECT_EQ(error,
            "none of the intro's data files (intro.dat, qex.qim, present.qim, intro2.qim, "
            "credits.scx, intro.txt, alfa.bet) is in '" +
                elsewhere.Path().string() + "'");
  // A given directory that does not exist has a reason of its own, apart from one that exists but
  // holds none of the files.
  options.dataDirectory = elsewhere.Path() / "nope";
  ASSERT_FALSE(FindDataDirectory(&options, prefix.Path() / "bin" / "intro", &error));
  EXPECT_EQ(error, "there is no data directory '" + (elsewhere.Path() / "nope").string() + "'");
}

}  // namespace
}  // namespace qex::host
