/*
 * Turns retraces into text and pictures: a log line with one CRC of the pixels and one of the DAC,
 * and a PNG for listed retraces; each writer stops after its first failure.
 */
#include "host/headless/frame_outputs.h"

#include <cinttypes>

#include "host/files/crc32.h"

namespace qex::host {

bool FrameLogWriter::Open(const std::filesystem::path& path, std::string* error) {
  return out_.Open(path, error, "the frame log ");
}

void FrameLogWriter::OnRetrace(std::uint64_t k, machine::Ticks, const machine::Vga& vga) {
  if (out_.get() == nullptr || out_.Failed()) return;
  const std::uint32_t pixels = Crc32(vga.Window(), machine::kFrameBufferBytes);
  const std::uint32_t dac = Crc32(vga.Palette().Entries().data(), machine::kPaletteBytes);
  out_.Print("%" PRIu64 " %08x %08x\n", k, pixels, dac);
}

IndexedImage FrameImage(const machine::Vga& vga) {
  return FrameImage(vga.Window(), vga.Palette().Entries());
}

std::filesystem::path FrameDumpPath(const std::filesystem::path& directory, std::uint64_t k) {
  char name[32];
  // Retrace 42 gives frame-000042.png; a 20-digit k takes 31 bytes with the terminator, so it
  // fits.
  std::snprintf(name, sizeof name, "frame-%06" PRIu64 ".png", k);
  return directory / name;
}

std::vector<std::uint64_t> FrameDumper::NotReached() const {
  // Listed 10, 20 and 30 with 20 seen last leaves 30.
  return {last_ ? retraces_.upper_bound(*last_) : retraces_.begin(), retraces_.end()};
}

void FrameDumper::OnRetrace(std::uint64_t k, machine::Ticks, const machine::Vga& vga) {
  // Set before the tests, so a retrace whose dump fails still counts as reached.
  last_ = k;
  if (retraces_.count(k) == 0 || !error_.empty()) return;
  WriteIndexedPng(FrameDumpPath(directory_, k), FrameImage(vga), &error_);
}

}  // namespace qex::host
