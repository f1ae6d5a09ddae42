// The recorder plugin (qexintro-recording.so): qex_recording and FFmpeg's libraries, loaded by a
// program only when it records.
#include "host/recording/recorder.h"

extern "C" __attribute__((visibility("default"))) qex::host::Recorder* qexintro_open_recorder_v1(
    const qex::host::RecordingSettings* settings, std::string* error) {
  return qex::host::Recorder::Open(*settings, error).release();
}

// The loader finds the entry by this name and takes it as this type.
static_assert(
    std::is_same_v<decltype(&qexintro_open_recorder_v1), qex::host::OpenRecorderFunction>);
