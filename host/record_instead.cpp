#include "host/record_instead.h"

#include <cstdio>
#include <filesystem>

#include "host/headless/headless_run.h"

namespace qex::host {

int RecordInsteadOfDisplay(IntroOptions options) {
  options.headless = true;
  if (options.recordFile.empty()) options.recordFile = kNoDisplayRecording;
  const int exitCode = RunHeadless(options);
  // Exit code 2: the recording could not be made, and the reason is already said.
  if (exitCode != 2) {
    std::error_code ec;
    const std::filesystem::path where = std::filesystem::absolute(options.recordFile, ec);
    std::fprintf(stderr, "intro: the intro is recorded in %s\n",
                 (ec ? options.recordFile : where).c_str());
  }
  return exitCode;
}

}  // namespace qex::host
