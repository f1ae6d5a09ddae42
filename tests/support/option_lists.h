#pragma once
// The options a program's --help names and those its man page lists, in a form the two share:
// "--data DIR", "-h --help", "--rules intro|protracker", and "[Desktop]" where a group begins.
// A page's entry this cannot read is a test failure.
#include <string>
#include <vector>

namespace qex::test {

std::vector<std::string> HelpOptions(const std::string& help);
// The entries of the page's OPTIONS section (its lines, as ReadLines gives them).
std::vector<std::string> ManualOptions(const std::vector<std::string>& page);

}  // namespace qex::test
