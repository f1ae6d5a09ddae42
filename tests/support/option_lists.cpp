/*
 * Reads two differently formatted texts line by line with regular expressions and reduces each
 * option to the same spelling. Both functions keep the order of appearance, so their lists can be
 * compared directly.
 */
#include "support/option_lists.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace qex::test {

std::vector<std::string> HelpOptions(const std::string& help) {
  std::vector<std::string> list;
  // The option, its value if any, then its text after two spaces or on the next line.
  const std::regex option(R"(^  ((-\w, )?--[\w-]+)( (\S+))?(  .*)?)");
  std::istringstream in(help);
  for (std::string line; std::getline(in, line);) {
    // "  -h, --help  Text" becomes "-h --help" and "  --data DIR  Text" becomes "--data DIR". A
    // value follows after one space and the description after two, which keeps the two apart.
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
    // The page's escaped hyphens become plain ones first, since the patterns below expect "-".
    const std::string line = std::regex_replace(raw, std::regex(R"(\\-)"), "-");
    if (line.rfind(".SH", 0) == 0) inOptions = line == ".SH OPTIONS";
    if (!inOptions) continue;
    if (line.rfind(".SS ", 0) == 0) list.push_back("[" + line.substr(4) + "]");
    // The line after .TP holds the option; the flag covers that line only, so description text is
    // passed over.
    if (line == ".TP") {
      entryNext = true;
      continue;
    }
    if (!entryNext) continue;
    entryNext = false;
    std::smatch m;
    // Four forms are accepted: short and long name, one value, alternatives, and a bare name. In
    // the third, "intro | protracker" closes up to "intro|protracker".
    if (std::regex_match(line, m, std::regex(R"(\.BR (-\w) ", " (--[\w-]+))")))
      list.push_back(m[1].str() + " " + m[2].str());
    else if (std::regex_match(line, m, std::regex(R"(\.BI (--[\w-]+) " (\S+)\")")))
      list.push_back(m[1].str() + " " + m[2].str());
    else if (std::regex_match(line, m, std::regex(R"(\.BR (--[\w-]+) " " (\S+( \| \S+)*))")))
      list.push_back(m[1].str() + " " + std::regex_replace(m[2].str(), std::regex(" \\| "), "|"));
    else if (std::regex_match(line, m, std::regex(R"(\.B (--[\w-]+))")))
      list.push_back(m[1].str());
    else
      ADD_FAILURE() << "an option entry the test cannot read: " << raw;
  }
  return list;
}

}  // namespace qex::test
