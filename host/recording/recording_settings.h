#pragma once
// What a recording is asked to be: its file (the name says the format) and its picture.
#include <filesystem>

namespace qex::host {

struct RecordingSettings {
  std::filesystem::path file;
  int width = 1280;  // even, from 16
  int height = 960;  // even, from 16
  // Threads that scale and code the pictures; 0: as many as suit the host. The file's bytes do
  // not depend on it.
  int workers = 0;
  // The frame buffer as it is, 320 x 200, instead of width x height.
  bool native = false;
  // The cores to plan the threads for; 0: the host's. The file's bytes do not depend on it.
  int cores = 0;
  // A file of its name that is there when the recording ends stays, and the recording fails.
  bool keepExisting = false;
};

}  // namespace qex::host
