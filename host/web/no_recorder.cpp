// The browser build has no FFmpeg: --record is refused with a reason, before the run starts.
#include "host/recording/recorder.h"

namespace qex::host {

struct Recorder::Impl {};

std::unique_ptr<Recorder> Recorder::Open(const RecordingSettings&, std::string* error) {
  *error = "--record: this build cannot record video (it has no FFmpeg)";
  return nullptr;
}

Recorder::Recorder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Recorder::~Recorder() = default;
void Recorder::OnRetrace(std::uint64_t, machine::Ticks, const machine::Vga&) {}
void Recorder::WriteFrames(const std::int16_t*, std::size_t) {}
bool Recorder::Finish(std::string* error) {
  *error = "--record: this build cannot record video";
  return false;
}

}  // namespace qex::host
