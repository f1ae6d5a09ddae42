#include "host/files/wav_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "host/files/output_file.h"
#include "machine/time.h"

namespace qex::host {

namespace {

constexpr auto kRate = static_cast<std::uint32_t>(machine::kOutputRateHz);
constexpr std::uint32_t kChannels = 2;
constexpr std::uint32_t kBytesPerFrame = kChannels * 2;
// The RIFF size field is 32 bits: the data may take at most 2^32 - 1 - 36 bytes.
constexpr std::uint64_t kMaxFrames = (0xFFFF'FFFFULL - 36) / kBytesPerFrame;

void Put16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}
void Put32(std::uint8_t* at, std::uint32_t value) {
  Put16(at, value & 0xFFFF);
  Put16(at + 2, value >> 16);
}

}  // namespace

void WavHeader(std::uint64_t frames, std::uint8_t header[44]) {
  const std::uint32_t dataBytes =
      static_cast<std::uint32_t>(std::min(frames, kMaxFrames) * kBytesPerFrame);
  std::memcpy(header, "RIFF", 4);
  Put32(header + 4, 36 + dataBytes);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  Put32(header + 16, 16);  // the format chunk's size
  Put16(header + 20, 1);   // PCM
  Put16(header + 22, kChannels);
  Put32(header + 24, kRate);
  Put32(header + 28, kRate * kBytesPerFrame);
  Put16(header + 32, kBytesPerFrame);
  Put16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  Put32(header + 40, dataBytes);
}

WavFileWriter::WavFileWriter(std::filesystem::path path) : path_(std::move(path)) {}

WavFileWriter::~WavFileWriter() {
  Abandon();
}

bool WavFileWriter::Open(std::string* error) {
  if (!out_.Open(path_, error)) return false;
  // Sound comes a render step (about 3.5 KiB) at a time: a buffer of 1 MiB makes one write to
  // the system of many steps, where stdio's own would make one of each few KiB.
  // (new char[] leaves it unset as make_unique_for_overwrite does, which the browser build's
  // standard library lacks.)
  buffer_.reset(new char[kStreamBufferBytes]);
  std::setvbuf(out_.get(), buffer_.get(), _IOFBF, kStreamBufferBytes);
  std::uint8_t header[44];
  WavHeader(0, header);
  failed_ = !out_.Write(header, sizeof header);
  return true;
}

void WavFileWriter::WriteFrames(const std::int16_t* interleaved, std::size_t frames) {
  if (out_.get() == nullptr || failed_ || frames == 0) return;
  frames_ += frames;
  if (frames_ > kMaxFrames) {
    failed_ = true;
    return;
  }
  // Little-endian samples, whatever the host's byte order: on a little-endian host the frames are
  // those bytes already and go out in one write; elsewhere through a buffer kept between calls.
  if constexpr (std::endian::native == std::endian::little) {
    if (!out_.Write(interleaved, frames * kBytesPerFrame)) failed_ = true;
    return;
  }
  bytes_.resize(frames * kBytesPerFrame);
  for (std::size_t i = 0; i < frames * kChannels; ++i)
    Put16(&bytes_[2 * i], static_cast<std::uint16_t>(interleaved[i]));
  if (!out_.Write(bytes_.data(), bytes_.size())) failed_ = true;
}

bool WavFileWriter::Finish(std::string* error) {
  if (out_.get() != nullptr && frames_ > kMaxFrames) {
    *error = "cannot write '" + path_.string() + "': the sound is too long for a WAV file";
    Abandon();
    return false;
  }
  std::uint8_t header[44];
  WavHeader(frames_, header);
  const bool written =
      out_.get() != nullptr && !failed_ && out_.Seek(0) && out_.Write(header, sizeof header);
  return out_.Commit(written, error);
}

void WavFileWriter::Abandon() {
  out_.Abandon();
}

}  // namespace qex::host
