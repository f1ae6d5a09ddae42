// intro(6) lists the very options of `intro --help`, with the same values, in the same order and
// groups: both come from one table.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_machine.h"

namespace qex {
namespace {

// "--data DIR", "-h --help", and "[Desktop]" where a group begins.
std::vector<std::string> HelpOptions(const std::string& help) {
  std::vector<std::string> list;
  const std::regex option(R"(^  ((-\w, )?--[\w-]+)( (\S+))?  .*)");
  std::istringstream in(help);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (line.rfind("Desktop:", 0) == 0) list.push_back("[Desktop]");
    if (line.rfind("Headless", 0) == 0) list.push_back("[Headless]");
    if (!std::regex_match(line, m, option)) continue;
    std::string entry = std::regex_replace(m[1].str(), std::regex(", "), " ");
    if (m[4].matched) entry += " " + m[4].str();
    list.push_back(entry);
  }
  return list;
}

std::vector<std::string> ManualOptions(const std::vector<std::string>& page) {
  std::vector<std::string> list;
  bool inOptions = false, entryNext = false;
  for (const std::string& raw : page) {
    const std::string line = std::regex_replace(raw, std::regex(R"(\\-)"), "-");
    if (line.rfind(".SH", 0) == 0) inOptions = line == ".SH OPTIONS";
    if (!inOptions) continue;
    if (line.rfind(".SS ", 0) == 0) list.push_back("[" + line.substr(4) + "]");
    if (line == ".TP") {
      entryNext = true;
      continue;
    }
    if (!entryNext) continue;
    entryNext = false;
    std::smatch m;
    if (std::regex_match(line, m, std::regex(R"(\.BR (-\w) ", " (--[\w-]+))")))
      list.push_back(m[1].str() + " " + m[2].str());
    else if (std::regex_match(line, m, std::regex(R"(\.BI (--[\w-]+) " (\S+)\")")))
      list.push_back(m[1].str() + " " + m[2].str());
    else if (std::regex_match(line, m, std::regex(R"(\.B (--[\w-]+))")))
      list.push_back(m[1].str());
    else
      ADD_FAILURE() << "an option entry the test cannot read: " << raw;
  }
  return list;
}

TEST(IntroManualTest, ListsTheOptionsOfHelpInItsOrderAndGroups) {
  const test::ProcessResult help = test::RunProcess({QEX_INTRO_BINARY, "--help"});
  ASSERT_EQ(help.exitCode, 0);
  const std::vector<std::string> fromHelp = HelpOptions(help.out);
  ASSERT_GE(fromHelp.size(), 20u) << help.out;  // the options, and the two groups
  EXPECT_EQ(
      ManualOptions(test::ReadLines(std::filesystem::path(QEX_BUILD_DIR) / "man" / "intro.6")),
      fromHelp);
}

}  // namespace
}  // namespace qex
