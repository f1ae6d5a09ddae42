// `intro`: the 1994 intro on a software PC.
#include <cstdio>
#include <filesystem>
#include <string>

#include "host/files/standard_descriptors.h"
#include "host/headless/headless_run.h"
#include "host/options/command_line.h"
#include "host/options/options.h"
#include "host/record_instead.h"
#include "host/run/data_directory.h"
#include "host/run/interrupt_signals.h"
#ifdef QEX_HAVE_DESKTOP
#include "host/desktop/desktop_run.h"
#endif

int main(int argc, char** argv) {
  qex::host::MakeStandardDescriptorsValid("intro");
  // The text screen is a view of the run, not one of its outputs: a reader of standard output
  // that goes away early (`| head -1`) costs that text only, and the run finishes its files.
  qex::host::IgnoreBrokenPipe();
  qex::host::IntroOptions options;
  std::string error;
  if (!qex::host::ParseIntroOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "intro: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(qex::host::IntroUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(qex::host::VersionText("intro").c_str(), stdout);
    return 0;
  }
  // Finding none of the seven files is refused in every mode before anything runs: a run would
  // show only the start-up text and end, as if all were well. (Some of them there: the intro
  // deals with each missing one itself.)
  std::error_code ec;
  if (!qex::host::FindDataDirectory(&options, std::filesystem::read_symlink("/proc/self/exe", ec),
                                    &error)) {
    std::fprintf(stderr, "intro: %s\n", error.c_str());
    return 2;
  }
  if (const std::string notice = qex::host::DataDirectoryNotice(options); !notice.empty())
    std::fprintf(stderr, "intro: %s\n", notice.c_str());
  if (options.headless) return qex::host::RunHeadless(options);
#ifdef QEX_HAVE_DESKTOP
  return qex::host::RunDesktop(options, &qex::host::RecordInsteadOfDisplay);
#else
  std::fprintf(stderr, "intro: this build has no desktop front end; recording instead\n");
  return qex::host::RecordInsteadOfDisplay(options);
#endif
}
