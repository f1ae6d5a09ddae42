// make_manual SOURCE OUT: writes the man page SOURCE to OUT with its option list, made from the
// program's own table of options, in place of the line `.\" @INTRO_OPTIONS@` (intro's) or
// `.\" @GUSPLAY_OPTIONS@` (gusplay's). A build step.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "host/files/output_file.h"
#include "host/options/options.h"
#include "tools/gusplay/options.h"

namespace {

struct OptionList {
  const char* marker;
  std::string (*list)();
};
constexpr OptionList kLists[] = {
    {".\\\" @INTRO_OPTIONS@\n", &qex::host::IntroManualOptions},
    {".\\\" @GUSPLAY_OPTIONS@\n", &qex::gusplay::ManualOptions},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_manual SOURCE OUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream source;
  source << in.rdbuf();
  std::string page = source.str();
  bool listed = false;
  for (const OptionList& list : kLists) {
    const std::string marker = list.marker;
    const std::size_t at = page.find(marker);
    if (at == std::string::npos) continue;
    page.replace(at, marker.size(), list.list());
    listed = true;
  }
  if (!in || !listed) {
    std::fprintf(
        stderr,
        "make_manual: %s has no line '.\\\" @INTRO_OPTIONS@' or '.\\\" @GUSPLAY_OPTIONS@'\n",
        argv[1]);
    return 1;
  }
  qex::host::WholeOutputFile out;
  std::string error;
  if (!out.Open(argv[2], &error, "the man page ") ||
      !out.Commit(std::fwrite(page.data(), 1, page.size(), out.get()) == page.size(), &error)) {
    std::fprintf(stderr, "make_manual: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
