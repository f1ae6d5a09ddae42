#include "host/record_instead.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/headless/headless_run.h"

namespace qex::host {

namespace {

// The first of intro.mp4, intro-2.mp4, intro-3.mp4, ... that names nothing in the current
// directory (not even a link to nothing); empty when all 9,999 do.
std::filesystem::path FreeRecordingName() {
  const std::filesystem::path first = kNoDisplayRecording;
  for (int n = 1; n < 10'000; ++n) {
    const std::filesystem::path name =
        n == 1 ? first
               : std::filesystem::path(first.stem().string() + "-" + std::to_string(n) +
                                       first.extension().string());
    std::error_code ec;
    if (std::filesystem::symlink_status(name, ec).type() == std::filesystem::file_type::not_found)
      return name;
  }
  return {};
}

}  // namespace

int RecordInsteadOfDisplay(IntroOptions options) {
  options.headless = true;
  // A recording nobody named never replaces a file: it takes the first free name, says so when
  // that is not intro.mp4, and at its end a file of that name made meanwhile stays (the recording
  // fails, saying why). A recording named with --record replaces its file, as every output does.
  if (options.recordFile.empty()) {
    options.recordFile = FreeRecordingName();
    if (options.recordFile.empty()) {
      std::fprintf(stderr,
                   "intro: cannot record the intro: %s and intro-2.mp4 to intro-9999.mp4 "
                   "are all there already\n",
                   kNoDisplayRecording);
      return 2;
    }
    if (options.recordFile != kNoDisplayRecording)
      std::fprintf(stderr, "intro: %s is there already: recording to %s\n", kNoDisplayRecording,
                   options.recordFile.c_str());
    options.recordKeepsExisting = true;
  }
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
