#include "host/common/options.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_machine.h"

namespace qex::host {
namespace {

TEST(DefaultDataDirectoryTest, TheBuildsDataIsTakenOnlyWhenTheCurrentDirectoryHasNone) {
  // A build tree: <build>/host/intro and <build>/data/.
  const test::TemporaryDirectory build, elsewhere, partial;
  std::filesystem::create_directories(build.Path() / "host");
  std::filesystem::create_directories(build.Path() / "data");
  const std::filesystem::path program = build.Path() / "host" / "intro";
  partial.Write("qex.qim", {1, 2, 3});

  struct Case {
    const char* name;
    std::filesystem::path directory;
    bool given, buildHasData;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {"nothing here, the build's data", elsewhere.Path(), false, true, build.Path() / "data"},
      {"nothing here, no build data either", elsewhere.Path(), false, false, elsewhere.Path()},
      {"one of the files here", partial.Path(), false, true, partial.Path()},
      {"--data given", elsewhere.Path(), true, true, elsewhere.Path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(build.Path() / "data" / "intro.dat");
    if (c.buildHasData) std::ofstream(build.Path() / "data" / "intro.dat") << "M.K.";
    IntroOptions options;
    options.dataDirectory = c.directory;
    options.dataDirectoryGiven = c.given;
    FindDefaultDataDirectory(&options, program);
    EXPECT_EQ(options.dataDirectory, c.expected);
  }
}

}  // namespace
}  // namespace qex::host
