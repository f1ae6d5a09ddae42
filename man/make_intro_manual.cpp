// make_intro_manual SOURCE OUT: writes the man page SOURCE to OUT with its option list, made from
// the intro's table of options, in place of the line `.\" @INTRO_OPTIONS@`. A build step.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "host/files/output_file.h"
#include "host/options/options.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_intro_manual SOURCE OUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream source;
  source << in.rdbuf();
  std::string page = source.str();
  const std::string marker = ".\\\" @INTRO_OPTIONS@\n";
  const std::size_t at = page.find(marker);
  if (!in || at == std::string::npos) {
    std::fprintf(stderr, "make_intro_manual: %s has no line '%s'\n", argv[1],
                 marker.substr(0, marker.size() - 1).c_str());
    return 1;
  }
  page.replace(at, marker.size(), qex::host::IntroManualOptions());
  qex::host::WholeOutputFile out;
  std::string error;
  if (!out.Open(argv[2], &error, "the man page ") ||
      !out.Commit(std::fwrite(page.data(), 1, page.size(), out.get()) == page.size(), &error)) {
    std::fprintf(stderr, "make_intro_manual: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
