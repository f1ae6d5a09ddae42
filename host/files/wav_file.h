#pragma once
// WAV files of the machine's sound: 16-bit stereo PCM at 44,100 Hz, streamed as it is made. The
// file appears whole or not at all: the frames go to a temporary file beside it, which takes the
// file's name only when Finish succeeds; an unfinished or failed file is removed.
//
// Whichever thread runs the timer context writes the frames; Open and Finish on that thread or
// while it does not run.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/files/output_file.h"
#include "machine/audio.h"

namespace qex::host {

class WavFileWriter : public machine::AudioSink {
 public:
  explicit WavFileWriter(std::filesystem::path path);
  ~WavFileWriter() override;
  WavFileWriter(const WavFileWriter&) = delete;
  WavFileWriter& operator=(const WavFileWriter&) = delete;

  // Creates the temporary file with a provisional header. False with a reason on failure.
  bool Open(std::string* error);
  void WriteFrames(const std::int16_t* interleaved, std::size_t frames) override;
  // Completes the header and puts the file in place. False with a reason on failure (a write
  // error, or more sound than a WAV file can hold); the file is then not written at all.
  bool Finish(std::string* error);
  // Removes the temporary file without writing the file.
  void Abandon();
  // Finish completes the file without putting it in place, for PutInPlace (see WholeOutputFile).
  void DeferPlacement() { out_.DeferPlacement(); }
  // A write failed, or the sound grew too long: Finish will fail.
  bool Failed() const { return failed_ || out_.Failed(); }
  bool PutInPlace(std::string* error) { return out_.PutInPlace(error); }

  std::uint64_t FramesWritten() const { return frames_; }

 private:
  std::filesystem::path path_;
  static constexpr std::size_t kStreamBufferBytes = 1 << 20;
  // The stream's buffer, left unset (a short sound touches only the pages it fills); declared
  // first, so that it outlives the stream.
  std::unique_ptr<char[]> buffer_;
  WholeOutputFile out_;
  std::vector<std::uint8_t> bytes_;
  std::uint64_t frames_ = 0;
  bool failed_ = false;
};

// The 44-byte header of a 16-bit stereo 44,100 Hz PCM WAV file holding `frames` frames.
void WavHeader(std::uint64_t frames, std::uint8_t header[44]);

}  // namespace qex::host
