#pragma once
// The intro program run headless without a card on a data directory of the test's own, with an
// output directory beside it: the ground for tests of whole runs as a user starts them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_machine.h"

namespace qex::test {

class HeadlessIntroTest : public ::testing::Test {
 protected:
  TemporaryDirectory data, out;
  // `intro --headless --no-card --data <data> extra...`, run to its end.
  ProcessResult Intro(std::vector<std::string> extra) {
    std::vector<std::string> command = {QEX_INTRO_BINARY, "--headless", "--no-card", "--data",
                                        data.Path().string()};
    command.insert(command.end(), extra.begin(), extra.end());
    return RunProcess(command);
  }
};

}  // namespace qex::test
