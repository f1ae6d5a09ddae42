// The browser build has no FFmpeg: --record is refused with a reason, before the run starts.
#include "host/recording/recorder.h"

namespace qex::host {

std::unique_ptr<Recorder> Recorder::Open(const RecordingSettings&, std::string* error) {
  *error = "--record: this build cannot record video (it has no FFmpeg)";
  return nullptr;
}

}  // namespace qex::host
