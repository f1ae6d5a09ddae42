// `intro-node`: the headless intro as a WebAssembly program under node, built from the same core
// and the same headless run as the native `intro --headless`, with the same options, outputs and
// messages, so that the two can be compared without a browser. Always headless: `--headless` may
// be given or left out.
#include <emscripten.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/headless/headless_run.h"
#include "host/options/command_line.h"
#include "host/options/options.h"
#include "host/run/data_directory.h"

// emscripten's isatty says yes for every standard stream, a pipe too: node knows the truth. The
// text screen is coloured only on a terminal, as natively.
EM_JS(int, NodeIsTerminal, (int fd), { return require('tty').isatty(fd) ? 1 : 0; });
extern "C" int isatty(int fd) {
  return NodeIsTerminal(fd);
}

// The path of the loader script that node runs, for the default data directory beside it.
EM_JS(char*, NodeScriptPath, (), {
  const path = process.argv[1] || "";
  const bytes = lengthBytesUTF8(path) + 1;
  const text = _malloc(bytes);
  stringToUTF8(path, text, bytes);
  return text;
});

int main(int argc, char** argv) {
  // Read as given, and where that left the run not headless, read again with --headless first,
  // so that the headless run's rules apply: the parser, not a look for the word, tells whether it
  // was there (it may be shortened, --head). A refusal of the first reading is the second's too.
  std::vector<const char*> args(argv, argv + argc);
  qex::host::IntroOptions options;
  std::string error;
  bool parsed =
      qex::host::ParseIntroOptions(static_cast<int>(args.size()), args.data(), &options, &error);
  if (parsed && !options.headless) {
    args.insert(args.begin() + 1, "--headless");
    options = {};
    parsed =
        qex::host::ParseIntroOptions(static_cast<int>(args.size()), args.data(), &options, &error);
  }
  if (!parsed) {
    std::fprintf(stderr, "intro: %s\n", error.c_str());
    return 2;
  }
  char* script = NodeScriptPath();
  const std::filesystem::path program = std::filesystem::absolute(script);
  std::free(script);
  if (options.help) {
    std::fputs(
        "intro-node: the intro under node, always headless (as intro --headless); the\n"
        "desktop options and --record are refused.\n\n",
        stdout);
    std::fputs(qex::host::IntroUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(qex::host::VersionText("intro-node").c_str(), stdout);
    return 0;
  }
  // As the native intro: finding none of the seven files is refused before anything runs.
  if (!qex::host::FindDataDirectory(&options, program, &error)) {
    std::fprintf(stderr, "intro: %s\n", error.c_str());
    return 2;
  }
  return qex::host::RunHeadless(options);
}
