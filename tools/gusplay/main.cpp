// `gusplay FILE.mod...`: plays MOD modules through the intro's module player and the GF1 card
// model. For each it prints what the module holds and how long the song is, then plays it on the
// audio device (or renders it to a WAV file with --wav), for one pass of the song or a given
// number of seconds, showing the position on a terminal and answering its keys. Device and file
// get the same frames: the render runs on the machine's virtual clock either way, and the
// device's pace holds it back.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/files/output_file.h"
#include "host/files/standard_descriptors.h"
#include "host/options/command_line.h"
#include "host/run/interrupt_signals.h"
#include "tools/gusplay/gain.h"
#include "tools/gusplay/options.h"
#include "tools/gusplay/output.h"
#include "tools/gusplay/playlist.h"
#include "tools/gusplay/session.h"

using namespace qex::gusplay;

int main(int argc, char** argv) {
  qex::host::MakeStandardDescriptorsValid("gusplay");
  // What gusplay prints is no output of its own: a reader of standard output that goes away
  // early (`| head -1`) does not cost the WAV file.
  qex::host::IgnoreBrokenPipe();
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "gusplay: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(qex::host::VersionText("gusplay").c_str(), stdout);
    return 0;
  }
  const std::vector<PlaylistEntry> playlist = MakePlaylist(options.files);
  if ((!options.wav.empty() || !options.stems.empty()) && playlist.size() > 1) {
    std::fprintf(stderr, "gusplay: %s takes one module at a time: '%s' is a second\n",
                 options.wav.empty() ? "--stems" : "--wav", playlist[1].file.c_str());
    return 2;
  }
  // The WAV file must not replace the module it is made from (compared as files, not names).
  if (!options.wav.empty() && !playlist.empty()) {
    if (const std::string clash =
            qex::host::OutputClash({{"the module", playlist[0].file}}, {{"--wav", options.wav}});
        !clash.empty()) {
      std::fprintf(stderr, "gusplay: %s\n", clash.c_str());
      return 2;
    }
  }

  // A signal stops the render instead of the process, so that an unfinished WAV file is
  // removed and the terminal restored. Made first (before the audio device, whose library would
  // otherwise take the signals for itself), it passes the signal on once everything else is gone.
  qex::host::InterruptSignals signals;
  Gain gain(options.gainTenthsDb);
  Output output(gain);
  if (!options.wav.empty()) {
    if (!output.OpenWav(options.wav, &error)) {
      std::fprintf(stderr, "gusplay: %s\n", error.c_str());
      return 2;
    }
  }
  if (!options.stems.empty() && !output.WriteStems(options.stems, &error)) {
    std::fprintf(stderr, "gusplay: %s\n", error.c_str());
    return 2;
  }
  SessionSettings settings;
  settings.length = options.length;
  settings.passes = options.passes;
  settings.muted = options.muted;
  settings.solo = options.solo;
  settings.info = options.info;
  settings.rules = options.rules;
  settings.display = isatty(STDERR_FILENO) != 0;
  Session session(output, gain, signals, settings);

  // Modules that did not load are passed over in either direction after their one report.
  std::vector<bool> failed(playlist.size(), false);
  const int count = static_cast<int>(playlist.size());
  bool anyFailed = false;
  bool quit = false;
  bool cannotWrite = false;
  bool stopped = false;
  for (std::size_t i = 0; i < playlist.size() && !stopped;) {
    const PlaylistEntry& entry = playlist[i];
    Ending ending = Ending::kFailed;
    if (!entry.problem.empty()) {
      std::fprintf(stderr, "gusplay: %s: %s\n", entry.file.c_str(), entry.problem.c_str());
    } else {
      if (i > 0) std::printf("\n");
      ending = session.Play(entry.file, static_cast<int>(i) + 1, count);
    }
    switch (ending) {
      case Ending::kFailed:
        failed[i] = true;
        anyFailed = true;
        [[fallthrough]];
      case Ending::kPlayed:
      case Ending::kWriteFailed:  // the file's Finish says why
      case Ending::kNextFile:
        ++i;
        while (i < playlist.size() && failed[i]) ++i;
        break;
      case Ending::kPreviousFile: {
        // The nearest earlier module that loaded; the first one starts again.
        std::size_t back = i;
        while (back > 0) {
          --back;
          if (!failed[back]) {
            i = back;
            break;
          }
        }
        break;
      }
      case Ending::kQuit:
        quit = true;
        i = playlist.size();
        break;
      case Ending::kStopped:
        stopped = true;
        break;
      case Ending::kCannotWrite:
        cannotWrite = stopped = true;
        break;
    }
  }

  if (const int signal = signals.Caught(); signal != 0) {
    output.Discard();
    if (output.WritesWav()) output.Wav()->Abandon();
    if (output.Stems() != nullptr) output.Stems()->Abandon();
    std::fprintf(stderr, "gusplay: stopped by %s%s\n", qex::host::InterruptSignals::Name(signal),
                 output.WritesWav()          ? "; the unfinished WAV file is removed"
                 : output.Stems() != nullptr ? "; the unfinished WAV files are removed"
                                             : "");
    return qex::host::InterruptSignals::ExitCode(signal);
  }
  if (cannotWrite) return 2;  // the files begun are removed as the output goes
  if (output.WritesWav()) {
    if (anyFailed) {
      output.Wav()->Abandon();
    } else if (!output.Wav()->Finish(&error)) {
      std::fprintf(stderr, "gusplay: %s\n", error.c_str());
      return 2;
    }
  }
  if (output.Stems() != nullptr) {
    if (anyFailed) {
      output.Stems()->Abandon();
    } else if (!output.Stems()->Finish(&error)) {
      std::fprintf(stderr, "gusplay: %s\n", error.c_str());
      return 2;
    }
  }
  output.Finish();
  // Quitting is the user's own end, whatever failed to load on the way (each said why then).
  return anyFailed && !quit ? 1 : 0;
}
