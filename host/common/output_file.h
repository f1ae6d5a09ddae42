#pragma once
// Output files that are written under a temporary name and renamed into place. Any thread.
#include <filesystem>
#include <string>
#include <system_error>

namespace qex::host {

// Why a finished file cannot be renamed to `path`: it exists and is a directory, or something
// other than a regular file (a device such as /dev/null, a pipe), which the rename would replace;
// it cannot be reached (a loop of symbolic links, a directory that may not be searched); or it is
// a symbolic link to no file in a directory that does not exist. Empty when nothing is in the
// way. A symbolic link counts as what it points to. An empty `path` is refused too: it names no
// file.
std::string OutputFileObstacle(const std::filesystem::path& path);

// Where a file written whole goes. `target` is the file that `path` names: a symbolic link is
// followed to its final target, so that the finished file updates what the link points to (or
// creates it) and the link stays. `temporary` is a name beside the target, on its file system so
// that the rename is atomic, which no other writer is given at the same time, in this process or
// another: "<target>.part-<process id>-<count>".
struct OutputFilePaths {
  std::filesystem::path target;
  std::filesystem::path temporary;
};
OutputFilePaths OutputFilePathsFor(const std::filesystem::path& path);

// Renames the finished `temporary` onto `target`. A file it replaces keeps its permissions, as
// an editor keeps them: the new file takes the old one's mode first (a new file has the umask's).
void PutInPlace(const std::filesystem::path& temporary, const std::filesystem::path& target,
                std::error_code& ec);

}  // namespace qex::host
