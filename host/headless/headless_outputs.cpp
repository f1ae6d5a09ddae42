/*
 * Wraps each file writer in a RunOutput, so that a run can open, connect, finish and place its
 * outputs as a group. Connect hands the session pointers to writers that the outputs own, so the
 * outputs must stay alive for as long as the session calls them. Errors met during the run show
 * through Failed, which lets the run stop early. The clash check needs only the options, and so
 * can be made before any output exists.
 */
#include "host/headless/headless_outputs.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "host/files/output_file.h"
#include "host/files/wav_file.h"
#include "host/files/zlib_files.h"
#include "host/headless/frame_outputs.h"
#include "host/headless/gf1_trace.h"
#include "host/headless/progress_meter.h"
#include "host/recording/recorder.h"
#include "host/run/run_session.h"

namespace qex::host {

namespace {

class WavOutput : public RunOutput {
 public:
  explicit WavOutput(const std::filesystem::path& path) : wav_(path) {}
  bool Open(std::string* error) override {
    // Set before opening, so that Finish only completes the file and PutInPlace names it later.
    // Until then a failure in another output can still keep this one from appearing.
    wav_.DeferPlacement();
    return wav_.Open(error);
  }
  void Connect(RunSession& session) override { session.AddAudioSink(&wav_); }
  bool Finish(std::string* error) override { return wav_.Finish(error); }
  bool PutInPlace(std::string* error) override { return wav_.PutInPlace(error); }
  bool Failed() const override { return wav_.Failed(); }
  void Abandon() override { wav_.Abandon(); }

 private:
  WavFileWriter wav_;
};

class Gf1TraceOutput : public RunOutput {
 public:
  explicit Gf1TraceOutput(const std::filesystem::path& path) : trace_(path) {}
  bool Open(std::string* error) override {
    trace_.DeferPlacement();
    return trace_.Open(error);
  }
  void Connect(RunSession& session) override {
    // The PC is passed twice, as the owner of the bus and as the time source. Card() may be null,
    // and then no observer is added.
    trace_.Watch(session.Pc().bus, session.Pc(), session.Card());
  }
  // Takes the trace off the bus while the session, and so the bus, still exists.
  void Disconnect() override { trace_.StopWatching(); }
  bool Finish(std::string* error) override { return trace_.Finish(error); }
  bool PutInPlace(std::string* error) override { return trace_.PutInPlace(error); }
  bool Failed() const override { return trace_.Failed(); }
  void Abandon() override { trace_.Abandon(); }

 private:
  Gf1TraceWriter trace_;
};

class FrameLogOutput : public RunOutput {
 public:
  // The path is kept for Open, which needs it for the file and for its own error text.
  explicit FrameLogOutput(std::filesystem::path path) : path_(std::move(path)) {}
  bool Open(std::string* error) override {
    if (std::string why; !ZlibFilesReady(&why)) {
      *error = "cannot write the frame log '" + path_.string() + "': " + why;
      return false;
    }
    // Reached only with zlib ready, so a refusal above leaves no file behind.
    log_.DeferPlacement();
    return log_.Open(path_, error);
  }
  void Connect(RunSession& session) override { session.Pc().AddDisplayObserver(&log_); }
  bool Finish(std::string* error) override { return log_.Finish(error); }
  bool PutInPlace(std::string* error) override { return log_.PutInPlace(error); }
  bool Failed() const override { return log_.Failed(); }
  void Abandon() override { log_.Abandon(); }

 private:
  std::filesystem::path path_;
  FrameLogWriter log_;
};

// The recording, and on a terminal its progress bar, which is gone from the terminal when the
// run is.
class RecordingOutput : public RunOutput {
 public:
  RecordingOutput(RecordingSettings settings, std::optional<std::uint64_t> keyAtMs)
      : settings_(std::move(settings)), keyAtMs_(keyAtMs) {}
  bool Open(std::string* error) override {
    recorder_ = Recorder::Open(settings_, error);
    // The recorder exists only once it is open, so here placement is deferred after opening. When
    // opening fails the pointer is null and the reason is already in error.
    if (recorder_) recorder_->DeferPlacement();
    return recorder_ != nullptr;
  }
  void Connect(RunSession& session) override {
    // The recorder takes both streams, pictures as a display observer and sound as an audio sink.
    session.Pc().AddDisplayObserver(recorder_.get());
    session.AddAudioSink(recorder_.get());
    // With standard error redirected no meter is made, and progress_ stays null.
    if (isatty(STDERR_FILENO) == 0) return;
    // The meter asks for the size through this raw pointer whenever it draws, so the recorder must
    // outlive the last retrace. Clearing the bar does not ask for the size, so the meter may be
    // cleared or destroyed after Abandon has dropped the recorder.
    Recorder* file = recorder_.get();
    progress_ = std::make_unique<ProgressMeter>(stderr, EstimatedRunRetraces(keyAtMs_),
                                                [file] { return file->BytesWritten(); });
    session.Pc().AddDisplayObserver(progress_.get());
  }
  void Disconnect() override {
    // Done before the run's closing messages, which go to the same terminal. It does nothing when
    // the switch to text mode has already ended the line.
    if (progress_) progress_->Clear();
  }
  // A run that ends in a run-time error is recorded up to the error, as it was shown.
  bool Finish(std::string* error) override { return recorder_->Finish(error); }
  bool PutInPlace(std::string* error) override { return recorder_->PutInPlace(error); }
  // False before a successful Open and after Abandon, when there is no recorder to ask.
  bool Failed() const override { return recorder_ && recorder_->Failed(); }
  // The recorder removes its temporary file when it goes unfinished.
  void Abandon() override { recorder_.reset(); }

 private:
  RecordingSettings settings_;
  std::optional<std::uint64_t> keyAtMs_;
  std::unique_ptr<Recorder> recorder_;
  std::unique_ptr<ProgressMeter> progress_;
};

// The dumped frames, each a whole file of its own as soon as it is written: abandoned, they stay,
// and only the directories made for them go again, as long as nothing went into them.
class FrameDumpOutput : public RunOutput {
 public:
  // The set drops repeated numbers: 70, 70, 140 asks for two frames.
  FrameDumpOutput(const std::vector<std::uint64_t>& retraces, std::filesystem::path directory)
      : directory_(directory),
        dumper_(std::set<std::uint64_t>(retraces.begin(), retraces.end()), std::move(directory)) {}
  bool Open(std::string* error) override {
    if (std::string why; !ZlibFilesReady(&why)) {
      *error = "cannot dump frames to '" + directory_.string() + "': " + why;
      return false;
    }
    // Errors in creating are not reported here; the test that follows decides whether the
    // directory can be used.
    CreateDirectories();
    std::error_code ec;
    if (std::filesystem::is_directory(directory_, ec) && access(directory_.c_str(), W_OK) == 0)
      return true;
    // Takes back the parents that were made before the attempt failed.
    Abandon();
    *error = "cannot write to the dump directory '" + directory_.string() + "'";
    return false;
  }
  void Connect(RunSession& session) override { session.Pc().AddDisplayObserver(&dumper_); }
  // The dumper keeps its error as text, and an empty text means that no write has failed.
  bool Failed() const override { return !dumper_.Error().empty(); }
  // Frames past the run's end are said in one line, and the run keeps its exit code: the run
  // and its other outputs are what was asked, and the frames it reached are dumped.
  bool Finish(std::string* error) override {
    if (!dumper_.Error().empty()) {
      *error = dumper_.Error();
      return false;
    }
    if (const std::vector<std::uint64_t> missed = dumper_.NotReached(); !missed.empty()) {
      // Keeps the note to one line: with 12 frames missed, the first ten are named, followed by
      // "and 2 more".
      constexpr std::size_t kNamed = 10;
      std::string numbers;
      for (std::size_t i = 0; i < missed.size() && i < kNamed; ++i)
        numbers += (i == 0 ? "" : ", ") + std::to_string(missed[i]);
      if (missed.size() > kNamed)
        numbers += " and " + std::to_string(missed.size() - kNamed) + " more";
      std::fprintf(stderr, "intro: --dump-frames: the run ended before frame%s %s\n",
                   missed.size() > 1 ? "s" : "", numbers.c_str());
    }
    return true;
  }
  void Abandon() override {
    std::error_code ec;
    // Deepest first matters: a parent is empty only once its child is gone. A directory holding a
    // dumped frame is not empty and stays, and so do its parents. Where is_empty fails, as on a
    // path that was never created, it returns false and the path is passed over.
    for (const std::filesystem::path& p : created_)
      if (std::filesystem::is_empty(p, ec)) std::filesystem::remove(p, ec);
  }

 private:
  // Creates the directory and the parents it lacks, noting those it made, deepest first.
  void CreateDirectories() {
    std::error_code ec;
    // Climbs until a directory exists or a relative path runs out. For out/run/frames with only
    // out present, it notes out/run/frames and then out/run. This has to happen before
    // create_directories, after which nothing would be missing.
    for (std::filesystem::path p = directory_; !p.empty() && !std::filesystem::exists(p, ec);
         p = p.parent_path()) {
      created_.push_back(p);
      // The root is its own parent, so without this the climb would never end there.
      if (p == p.parent_path()) break;
    }
    std::filesystem::create_directories(directory_, ec);
  }

  // Must stay declared before dumper_: members are initialised in this order, and dumper_ moves
  // from the argument that this one copies.
  std::filesystem::path directory_;
  FrameDumper dumper_;
  std::vector<std::filesystem::path> created_;
};

}  // namespace

RunOutputs HeadlessOutputs(const IntroOptions& options) {
  RunOutputs outputs;
  // An empty path or list means that the output was not asked for.
  if (!options.wavFile.empty()) outputs.Add(std::make_unique<WavOutput>(options.wavFile));
  if (!options.gf1Trace.empty()) outputs.Add(std::make_unique<Gf1TraceOutput>(options.gf1Trace));
  if (!options.frameLog.empty()) outputs.Add(std::make_unique<FrameLogOutput>(options.frameLog));
  if (!options.recordFile.empty())
    outputs.Add(std::make_unique<RecordingOutput>(
        RecordingSettings{options.recordFile, options.recordWidth, options.recordHeight, 0,
                          options.recordNative, 0, options.recordKeepsExisting},
        options.keyAtMs));
  if (!options.dumpFrames.empty())
    outputs.Add(std::make_unique<FrameDumpOutput>(options.dumpFrames, options.dumpDirectory));
  return outputs;
}

std::string IntroOutputClash(const IntroOptions& options) {
  std::vector<RunFile> inputs;
  for (const char* name : kDataFileNames)
    inputs.push_back({"the data file", options.dataDirectory / name});
  std::vector<RunFile> outputs;
  auto output = [&](const char* what, const std::filesystem::path& path) {
    // Unset options are left out, or two of them would count as the same empty path.
    if (!path.empty()) outputs.push_back({what, path});
  };
  output("--wav", options.wavFile);
  output("--gf1-trace", options.gf1Trace);
  output("--record", options.recordFile);
  output("--frame-log", options.frameLog);
  // The set keeps a frame asked for twice from clashing with itself.
  for (const std::uint64_t k :
       std::set<std::uint64_t>(options.dumpFrames.begin(), options.dumpFrames.end()))
    output("--dump-frames", FrameDumpPath(options.dumpDirectory, k));
  return OutputClash(inputs, outputs);
}

}  // namespace qex::host
