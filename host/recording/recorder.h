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
class Recorder : public machine::DisplayObserver, public machine::AudioSink {
 public:
  // Checks the name, creates the temporary file and sets up the encoders and the container.
  // Null with a one-line reason when any of it fails; nothing is left on disk then.
  static std::unique_ptr<Recorder> Open(const RecordingSettings& settings, std::string* error);
  // Removes the temporary file unless Finish succeeded.
  ~Recorder() override;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  void OnRetrace(std::uint64_t k, machine::Ticks when, const machine::Vga& vga) override;
  void WriteFrames(const std::int16_t* interleaved, std::size_t frames) override;

  // Bytes written to the file so far (for the progress display).
  std::uint64_t BytesWritten() const;

  // Drains the encoders, completes the container and renames the file to its final name. False
  // with a one-line reason when the recording failed at any point; the file is removed then.
  bool Finish(std::string* error);

 private:
  struct Impl;
  explicit Recorder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qex::host
