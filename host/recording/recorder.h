#pragma once
// A headless run recorded to a video file with FFmpeg's libraries: one video frame per retrace
// and the machine's audio output, both on the run's virtual clock. Retrace k is the frame at
// k / 70 s and output sample n plays at n / 44,100 s, so picture and sound stay in exact sync
// however fast the run goes.
//
//   .mkv  FFV1 (lossless RGB, every frame a key frame) and FLAC: an archive of the run, the
//         same bytes on every run with the same seed.
//   .mp4  H.264 (yuv420p, BT.709, CRF 18) and AAC: ready to share.
//
// The file is written under a temporary name beside it and gets its name only when it is
// complete; a recording that fails leaves nothing behind.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "machine/pc.h"

namespace qex::host {

struct RecordingSettings {
  std::filesystem::path file;
  int width = 1280;  // even, from 16
  int height = 960;  // even, from 16
  // Threads that scale and code the pictures; 0: as many as suit the host. The file's bytes do
  // not depend on it.
  int workers = 0;
};

// Intro thread only: headless, the audio arrives from the timer context, which runs there too.
//
// FFmpeg's libraries are many and large, and a run that does not record should not load them:
// programs take Open from qex_recording_loader, which loads the recorder (qex_recording in a
// module of its own, installed beside the program) at the first recording. Tests and benches
// link qex_recording itself.
class Recorder : public machine::DisplayObserver, public machine::AudioSink {
 public:
  // Checks the name, creates the temporary file and sets up the encoders and the container.
  // Null with a one-line reason when any of it fails (or the recorder module does not load);
  // nothing is left on disk then.
  static std::unique_ptr<Recorder> Open(const RecordingSettings& settings, std::string* error);
  // Removes the temporary file unless Finish succeeded.
  ~Recorder() override = default;

  // Drains the encoders, completes the container and renames the file to its final name. False
  // with a one-line reason when the recording failed at any point; the file is removed then.
  virtual bool Finish(std::string* error) = 0;

 protected:
  Recorder() = default;
};

// The recorder module and its entry point (a C function of this type): Recorder::Open of
// qex_recording, the caller owning the result.
inline constexpr const char* kRecorderModule = "qexintro-recording.so";
inline constexpr const char* kRecorderModuleEntry = "qexintro_open_recorder_v1";
using OpenRecorderFunction = Recorder* (*)(const RecordingSettings* settings, std::string* error);

}  // namespace qex::host
