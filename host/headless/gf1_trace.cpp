#include "host/headless/gf1_trace.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "host/common/output_file.h"
#include "machine/audio.h"

namespace qex::host {

Gf1TraceWriter::Gf1TraceWriter(std::filesystem::path path) : path_(std::move(path)) {}

Gf1TraceWriter::~Gf1TraceWriter() {
  Abandon();
}

bool Gf1TraceWriter::Open(std::string* error) {
  if (const std::string obstacle = OutputFileObstacle(path_); !obstacle.empty()) {
    *error = "cannot write the GF1 trace '" + path_.string() + "': " + obstacle;
    return false;
  }
  files_ = OutputFilePathsFor(path_);
  file_ = std::fopen(files_.temporary.c_str(), "wb");
  if (file_ == nullptr) {
    *error = "cannot write the GF1 trace '" + path_.string() + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

void Gf1TraceWriter::Watch(machine::IoBus& bus, const machine::TimeSource& time,
                           const machine::Gf1* card) {
  if (card == nullptr) return;  // no card, no card ports
  bus_ = &bus;
  time_ = &time;
  card_ = card;
  bus.AddObserver(this);
}

void Gf1TraceWriter::OnAccess(std::uint16_t port, int width, bool isWrite, std::uint16_t value) {
  if (file_ == nullptr || !card_->DecodesPort(port)) return;
  const std::uint64_t frame = machine::OutputFramesBefore(time_->Now());
  std::fprintf(file_, "%" PRIu64 " %s%d %03X %0*X\n", frame, isWrite ? "out" : "in", width, port,
               width == 16 ? 4 : 2, value);
}

void Gf1TraceWriter::StopWatching() {
  if (bus_ != nullptr) bus_->RemoveObserver(this);
  bus_ = nullptr;
}

void Gf1TraceWriter::Abandon() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
  std::error_code ec;
  std::filesystem::remove(files_.temporary, ec);
}

bool Gf1TraceWriter::Finish(std::string* error) {
  StopWatching();
  if (file_ == nullptr) {
    *error = "the GF1 trace was not open";
    return false;
  }
  const bool written = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  std::error_code ec;
  if (!written || !closed) {
    std::filesystem::remove(files_.temporary, ec);
    *error = "cannot write the GF1 trace '" + path_.string() + "'";
    return false;
  }
  PutInPlace(files_.temporary, files_.target, ec);
  if (ec) {
    std::filesystem::remove(files_.temporary, ec);
    *error = "cannot write the GF1 trace '" + path_.string() + "': " + ec.message();
    return false;
  }
  return true;
}

}  // namespace qex::host
