#pragma once
// Output files that are written under a temporary name and renamed into place. Any thread.
#include <cstdio>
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

// A file written whole or not at all: Open refuses a target that OutputFileObstacle names and
// creates the temporary; Commit closes it and puts it in place; a file not committed is removed,
// at the latest when this object goes. Reasons read "cannot write 'PATH': why", with `label`
// before the quoted name where the caller gives one ("the GF1 trace ").
class WholeOutputFile {
 public:
  WholeOutputFile() = default;
  ~WholeOutputFile() { Abandon(); }
  WholeOutputFile(const WholeOutputFile&) = delete;
  WholeOutputFile& operator=(const WholeOutputFile&) = delete;

  bool Open(const std::filesystem::path& path, std::string* error, std::string label = {});
  // The temporary file, open for writing; null when not open.
  std::FILE* get() const { return file_; }
  // Its name, for a writer that reads back what it wrote (an MP4 moving its index to the front).
  const std::filesystem::path& TemporaryPath() const { return files_.temporary; }
  // Flushes and closes the file and puts it in place. `written` false (a write of the caller's
  // failed) or a failing flush, close or rename removes it instead. False with a reason.
  bool Commit(bool written, std::string* error);
  // Closes and removes the temporary file, if one is open.
  void Abandon();

 private:
  std::string Failure(const std::string& why) const;

  std::filesystem::path path_;
  std::string label_;
  OutputFilePaths files_;
  std::FILE* file_ = nullptr;
};

}  // namespace qex::host
