#pragma once
// A headless run recorded to a video file with FFmpeg's libraries: one video frame per retrace
// and the machine's audio output, both on the run's virtual clock. Retrace k is the frame at
// k / 70 s and output sample n plays at n / 44,100 s, so picture and sound stay in exact sync
// however fast the run goes. What the file holds is the profile's (recording_profile.h).
//
// The file is a WholeOutputFile: written under a temporary name beside it, it gets its name only
// when it is complete; a recording that fails or is stopped leaves nothing behind.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "host/recording/recording_settings.h"
#include "machine/pc.h"

namespace qex::host {

// Intro thread only: headless, the audio arrives from the timer context, which runs there too.
//
// FFmpeg's libraries are many and large, and a run that does not record should not load them:
// programs take Open from qex_recording_loader, which loads the recorder (qex_recording in a
// plugin of its own, installed beside the program) at the first recording. Tests and benches
// link qex_recording itself.
class Recorder : public machine::DisplayObserver, public machine::AudioSink {
 public:
  // Checks the name, creates the temporary file and sets up the encoders and the container.
  // Null with a one-line reason when any of it fails (or the recorder plugin does not load);
  // nothing is left on disk then.
  static std::unique_ptr<Recorder> Open(const RecordingSettings& settings, std::string* error);
  // Removes the temporary file unless Finish succeeded.
  ~Recorder() override = default;

  // Bytes written to the file so far (for the progress display).
  virtual std::uint64_t BytesWritten() const = 0;

  // Drains the encoders, completes the container and renames the file to its final name. False
  // with a one-line reason when the recording failed at any point; the file is removed then.
  virtual bool Finish(std::string* error) = 0;
  // Finish completes the file without putting it in place, for PutInPlace (see WholeOutputFile).
  virtual void DeferPlacement() = 0;
  // The recording failed already (a write, an encoder): Finish will fail.
  virtual bool Failed() const = 0;
  virtual bool PutInPlace(std::string* error) = 0;

 protected:
  Recorder() = default;
};

// The recorder plugin and its entry point (a C function of this type): Recorder::Open of
// qex_recording, the caller owning the result.
inline constexpr const char* kRecorderPlugin = "qexintro-recording.so";
inline constexpr const char* kRecorderPluginEntry = "qexintro_open_recorder_v1";
using OpenRecorderFunction = Recorder* (*)(const RecordingSettings* settings, std::string* error);

}  // namespace qex::host
