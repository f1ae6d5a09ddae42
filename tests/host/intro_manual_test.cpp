// intro(6) lists the very options of `intro --help`, with the same values, in the same order and
// groups: both come from one table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/option_lists.h"
#include "support/test_machine.h"

namespace qex {
namespace {

TEST(IntroManualTest, ListsTheOptionsOfHelpInItsOrderAndGroups) {
  const test::ProcessResult help = test::RunProcess({QEX_INTRO_BINARY, "--help"});
  ASSERT_EQ(help.exitCode, 0);
  const std::vector<std::string> fromHelp = test::HelpOptions(help.out);
  ASSERT_GE(fromHelp.size(), 20u) << help.out;  // the options, and the two groups
  EXPECT_EQ(test::ManualOptions(
                test::ReadLines(std::filesystem::path(QEX_BUILD_DIR) / "man" / "intro.6")),
            fromHelp);
}

}  // namespace
}  // namespace qex
