#include "host/headless/headless_run.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <vector>

#include "driver/intro.h"
#include "host/files/output_file.h"
#include "host/files/wav_file.h"
#include "host/headless/frame_outputs.h"
#include "host/headless/gf1_trace.h"
#include "host/headless/progress_meter.h"
#include "host/recording/recorder.h"
#include "host/run/interrupt_signals.h"
#include "host/run/machine_setup.h"
#include "machine/pc.h"
#include "platform/binding/machine_binding.h"
#include "platform/run_error.h"

namespace qex::host {

namespace {

int Refuse(const std::string& reason) {
  std::fprintf(stderr, "intro: %s\n", reason.c_str());
  return 2;
}

constexpr std::uint64_t kDefaultKeyDelayMs = 30'000;

// Without --key-at, the key comes once the credits scene (the only key test) has run 30 s.
void PressKeyLaterOnFirstQuery(machine::Pc& pc, void* context) {
  bool& armed = *static_cast<bool*>(context);
  if (armed) return;
  armed = true;
  pc.ScheduleKeyPress(pc.GetClock().Now() + kDefaultKeyDelayMs * machine::kTicksPerMs);
}

// The machine's sound to both the WAV file and the recording.
struct AudioFanOut : machine::AudioSink {
  std::vector<machine::AudioSink*> sinks;
  void WriteFrames(const std::int16_t* interleaved, std::size_t frames) override {
    for (machine::AudioSink* sink : sinks) sink->WriteFrames(interleaved, frames);
  }
};

// Creates the directory and the parents it lacks; `created` gets those it made, deepest first.
void CreateDirectories(const std::filesystem::path& directory,
                       std::vector<std::filesystem::path>* created) {
  std::error_code ec;
  for (std::filesystem::path p = directory; !p.empty() && !std::filesystem::exists(p, ec);
       p = p.parent_path()) {
    created->push_back(p);
    if (p == p.parent_path()) break;
  }
  std::filesystem::create_directories(directory, ec);
}

// Removes the directories that were made, as long as nothing went into them.
void RemoveEmptyDirectories(const std::vector<std::filesystem::path>& created) {
  std::error_code ec;
  for (const std::filesystem::path& p : created)
    if (std::filesystem::is_empty(p, ec)) std::filesystem::remove(p, ec);
}

}  // namespace

std::string IntroOutputClash(const IntroOptions& options) {
  std::vector<RunFile> inputs;
  for (const char* name : kDataFileNames)
    inputs.push_back({"the data file", options.dataDirectory / name});
  std::vector<RunFile> outputs;
  auto output = [&](const char* what, const std::filesystem::path& path) {
    if (!path.empty()) outputs.push_back({what, path});
  };
  output("--wav", options.wavFile);
  output("--gf1-trace", options.gf1Trace);
  output("--record", options.recordFile);
  output("--frame-log", options.frameLog);
  for (const std::uint64_t k :
       std::set<std::uint64_t>(options.dumpFrames.begin(), options.dumpFrames.end()))
    output("--dump-frames", FrameDumpPath(options.dumpDirectory, k));
  return OutputClash(inputs, outputs);
}

int RunHeadless(const IntroOptions& options) {
  std::error_code ec;
  if (!std::filesystem::is_directory(options.dataDirectory, ec))
    return Refuse("there is no data directory '" + options.dataDirectory.string() + "'");
  // Nothing is written, not even a directory, before every output is known to be a file of its
  // own: an output named like an input would destroy it.
  if (const std::string clash = IntroOutputClash(options); !clash.empty()) return Refuse(clash);
  // A signal stops the run instead of the process, so that the outputs can be removed. Made
  // first, so that it passes the signal on once everything else is gone.
  InterruptSignals signals;

  // The outputs written under a temporary name come first: a refusal further on removes their
  // temporaries.
  std::unique_ptr<WavFileWriter> wav;
  if (!options.wavFile.empty()) {
    wav = std::make_unique<WavFileWriter>(options.wavFile);
    std::string error;
    if (!wav->Open(&error)) return Refuse(error);
  }
  std::unique_ptr<Gf1TraceWriter> gf1Trace;
  if (!options.gf1Trace.empty()) {
    gf1Trace = std::make_unique<Gf1TraceWriter>(options.gf1Trace);
    std::string error;
    if (!gf1Trace->Open(&error)) return Refuse(error);
  }
  std::unique_ptr<FrameLogWriter> frameLog;
  if (!options.frameLog.empty()) {
    frameLog = std::make_unique<FrameLogWriter>();
    std::string error;
    if (!frameLog->Open(options.frameLog, &error)) return Refuse(error);
  }
  std::unique_ptr<Recorder> recorder;
  if (!options.recordFile.empty()) {
    std::string error;
    recorder = Recorder::Open(
        {options.recordFile, options.recordWidth, options.recordHeight, 0, options.recordNative},
        &error);
    if (!recorder) return Refuse(error);
  }
  // The dump directory made for this run goes again if the run does not start.
  std::vector<std::filesystem::path> createdDirectories;
  if (!options.dumpFrames.empty()) {
    CreateDirectories(options.dumpDirectory, &createdDirectories);
    if (!std::filesystem::is_directory(options.dumpDirectory, ec) ||
        access(options.dumpDirectory.c_str(), W_OK) != 0) {
      RemoveEmptyDirectories(createdDirectories);
      return Refuse("cannot write to the dump directory '" + options.dumpDirectory.string() + "'");
    }
  }

  machine::VirtualClock clock;
  machine::Pc pc(clock, PcConfigFor(options));
  const SoundCardSetup soundCard(pc, options);
  if (gf1Trace) gf1Trace->Watch(pc.bus, pc, soundCard.Card());
  signals.Watch(pc);

  if (frameLog) pc.AddDisplayObserver(frameLog.get());
  std::unique_ptr<FrameDumper> dumper;
  if (!options.dumpFrames.empty()) {
    dumper = std::make_unique<FrameDumper>(
        std::set<std::uint64_t>(options.dumpFrames.begin(), options.dumpFrames.end()),
        options.dumpDirectory);
    pc.AddDisplayObserver(dumper.get());
  }

  std::unique_ptr<ProgressMeter> progress;
  if (recorder) {
    pc.AddDisplayObserver(recorder.get());
    if (isatty(STDERR_FILENO) != 0) {
      Recorder* file = recorder.get();
      progress = std::make_unique<ProgressMeter>(stderr, EstimatedRunRetraces(options.keyAtMs),
                                                 [file] { return file->BytesWritten(); });
      pc.AddDisplayObserver(progress.get());
    }
  }

  bool keyArmed = false;
  if (options.keyAtMs) {
    pc.ScheduleKeyPress(*options.keyAtMs * machine::kTicksPerMs);
  } else {
    pc.SetKeyQueryHook(&PressKeyLaterOnFirstQuery, &keyArmed);
  }

  AudioFanOut sound;
  if (wav) sound.sinks.push_back(wav.get());
  if (recorder) sound.sinks.push_back(recorder.get());
  if (!sound.sinks.empty()) pc.SetAudioSink(&sound);

  AttachMachine(&pc);
  int exitCode = 0;
  try {
    exitCode = RunIntro();
    // The sound owed up to the run's last instant: the WAV file lasts exactly the run's time.
    if (wav || recorder) pc.RunTimerContextUntil(clock.Now());
  } catch (const RunStopped&) {
    // Only a signal stops a headless run.
  }
  if (gf1Trace) gf1Trace->StopWatching();
  AttachMachine(nullptr);
  pc.console.Restore();
  if (progress) progress->Clear();

  // A run cut short by a signal keeps none of the files it had begun: each would be half-written.
  // The frames dumped so far are whole and stay.
  if (const int signal = signals.Caught(); signal != 0) {
    // Each writer removes its temporary file when it goes unfinished.
    wav.reset();
    gf1Trace.reset();
    recorder.reset();
    frameLog.reset();
    RemoveEmptyDirectories(createdDirectories);
    std::fprintf(stderr, "intro: stopped by %s; the unfinished outputs are removed\n",
                 InterruptSignals::Name(signal));
    return InterruptSignals::ExitCode(signal);
  }

  // A run that ends in a run-time error is recorded up to the error, as it was shown.
  if (recorder) {
    std::string error;
    if (!recorder->Finish(&error)) {
      std::fprintf(stderr, "intro: %s\n", error.c_str());
      return exitCode == 0 ? 2 : exitCode;
    }
  }

  if (dumper && !dumper->Error().empty()) {
    std::fprintf(stderr, "intro: %s\n", dumper->Error().c_str());
    return exitCode == 0 ? 2 : exitCode;
  }
  if (wav) {
    std::string error;
    if (!wav->Finish(&error)) {
      std::fprintf(stderr, "intro: %s\n", error.c_str());
      return exitCode == 0 ? 2 : exitCode;
    }
  }
  if (gf1Trace) {
    std::string error;
    if (!gf1Trace->Finish(&error)) {
      std::fprintf(stderr, "intro: %s\n", error.c_str());
      return exitCode == 0 ? 2 : exitCode;
    }
  }
  if (frameLog) {
    std::string error;
    if (!frameLog->Finish(&error)) {
      std::fprintf(stderr, "intro: %s\n", error.c_str());
      return exitCode == 0 ? 2 : exitCode;
    }
  }
  return exitCode;
}

}  // namespace qex::host
