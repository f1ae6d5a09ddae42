// Recorder::Open for the programs: the recorder plugin, loaded at the first recording.
#include <memory>
#include <string>

#include "host/plugins/plugin.h"
#include "host/recording/recorder.h"

namespace qex::host {

std::unique_ptr<Recorder> Recorder::Open(const RecordingSettings& settings, std::string* error) {
  std::string why;
  const auto open = reinterpret_cast<OpenRecorderFunction>(
      PluginEntry(kRecorderPlugin, kRecorderPluginEntry, &why));
  if (open == nullptr) {
    *error = "cannot record to '" + settings.file.string() + "': " + why;
    return nullptr;
  }
  return std::unique_ptr<Recorder>(open(&settings, error));
}

}  // namespace qex::host
