#pragma once
// Output files that are written under a temporary name and renamed into place. Any thread.
#include <filesystem>
#include <string>

namespace qex::host {

// Why a finished file cannot be renamed to `path`: it exists and is a directory, or something
// other than a regular file (a device such as /dev/null, a pipe), which the rename would replace.
// Empty when nothing is in the way. A symbolic link counts as what it points to. An empty
// `path` is refused too: it names no file.
std::string OutputFileObstacle(const std::filesystem::path& path);

}  // namespace qex::host
