#pragma once
// What a headless run makes of the screen: the frame log and PNG dumps of chosen retraces.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/files/output_file.h"
#include "host/files/png_file.h"
#include "machine/pc.h"

namespace qex::host {

// One line per retrace: "k crc_pixels crc_dac". Written whole, as every output: under a
// temporary name that takes the log's name only when Finish succeeds; destroyed unfinished, it
// removes the temporary.
class FrameLogWriter : public machine::DisplayObserver {
 public:
  // Creates the temporary file. False with a reason on failure.
  bool Open(const std::filesystem::path& path, std::string* error);
  void OnRetrace(std::uint64_t k, machine::Ticks when, const machine::Vga& vga) override;
  // Puts the log in place. False with a reason (naming the file and the system's cause).
  bool Finish(std::string* error) { return out_.Commit(true, error); }
  void Abandon() { out_.Abandon(); }
  // Finish completes the file without putting it in place, for PutInPlace (see WholeOutputFile).
  void DeferPlacement() { out_.DeferPlacement(); }
  bool Failed() const { return out_.Failed(); }
  bool PutInPlace(std::string* error) { return out_.PutInPlace(error); }

 private:
  WholeOutputFile out_;
};

// The frame buffer of each listed retrace as DIR/frame-NNNNNN.png, with the DAC as its palette.
class FrameDumper : public machine::DisplayObserver {
 public:
  FrameDumper(std::set<std::uint64_t> retraces, std::filesystem::path directory)
      : retraces_(std::move(retraces)), directory_(std::move(directory)) {}
  void OnRetrace(std::uint64_t k, machine::Ticks when, const machine::Vga& vga) override;
  const std::string& Error() const { return error_; }
  // The listed retraces the run did not reach (it ended before them).
  std::vector<std::uint64_t> NotReached() const;

 private:
  std::set<std::uint64_t> retraces_;
  std::optional<std::uint64_t> last_;  // the last retrace seen
  std::filesystem::path directory_;
  std::string error_;
};

// The visible frame buffer and the DAC as an indexed image.
IndexedImage FrameImage(const machine::Vga& vga);
std::filesystem::path FrameDumpPath(const std::filesystem::path& directory, std::uint64_t k);

}  // namespace qex::host
