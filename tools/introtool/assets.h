#pragma once
// The default data files of the intro (made in assets/), encoded and written. Any thread.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qex::introtool {

struct AssetFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// The files in the order the intro reads them; the same bytes on every run. False with a
// reason if one of them cannot be made (a picture that does not pack, for instance).
bool BuildDefaultAssets(std::vector<AssetFile>* files, std::string* error);

// Builds every file first and then writes each one whole into the directory (created if
// needed); nothing is written when a file cannot be made.
bool WriteDefaultAssets(const std::filesystem::path& directory, std::string* error);

}  // namespace qex::introtool
