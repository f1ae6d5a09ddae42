#pragma once
// Output files that are written under a temporary name and renamed into place. Any thread.
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

namespace qex::host {

// Why a finished file cannot be renamed to `path`: its name is a directory's (it ends in '/',
// '.' or '..', itself or where its links lead); it exists and is a directory, or something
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
// another: "<target>.part-<process id>-<count>". Where that name would be longer than the file
// system allows in the directory, the target's name is cut short before ".part-" so that the
// temporary fits whenever the target does.
struct OutputFilePaths {
  std::filesystem::path target;
  std::filesystem::path temporary;
};
OutputFilePaths OutputFilePathsFor(const std::filesystem::path& path);

// A run that was killed (SIGKILL, a power loss) leaves its temporaries behind. Removes those of
// `target` (a final target, as OutputFilePathsFor gives) that no writer holds: a regular file
// beside it named as its temporary, on which no lock is held (WholeOutputFile holds one on its
// temporary from creation to rename, which tells a writer in another PID namespace or on another
// host), and whose name does not give this process's id or that of a process running here. Best
// effort: errors are ignored. Each directory is read once per process, at the first output made
// in it. Returns how many were removed.
int RemoveStaleTemporaries(const std::filesystem::path& target);

// The file a path names or would name once written, to tell whether two names are one file:
// the device and inode number of the file after following links; for a file not there yet,
// those of the directory it would be made in, and its name there (or, where that directory does
// not exist either, the absolute name). Two paths name the same file exactly when their
// identities are equal.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // empty for a file that exists
  bool operator==(const FileIdentity&) const = default;
  // Spelled out, not a defaulted <=>: the browser build's standard library (emscripten's libc++)
  // has no <=> for std::string yet.
  bool operator<(const FileIdentity& other) const {
    return std::tie(device, inode, name) < std::tie(other.device, other.inode, other.name);
  }
};
FileIdentity IdentityOf(const std::filesystem::path& path);

// A file a run reads or writes, named for the one line that refuses a clash: `what` says which
// ("--wav", "the data file", "the module").
struct RunFile {
  std::string what;
  std::filesystem::path path;
};
// Why the run must not start: an output that is the same file as one of the inputs (writing it
// would destroy what the run reads) or as an earlier output (one of the two would be lost).
// Empty when every output is a file of its own.
std::string OutputClash(const std::vector<RunFile>& inputs, const std::vector<RunFile>& outputs);

// Renames the finished `temporary` onto `target`. A file it replaces keeps its permissions, as
// an editor keeps them: the new file takes the old one's mode first (a new file has the umask's).
void PutInPlace(const std::filesystem::path& temporary, const std::filesystem::path& target,
                std::error_code& ec);
// Gives the finished `temporary` the name `target` unless a file of that name exists: then
// false with EEXIST in `error`, and nothing changes. Other failures give their errno too.
bool PutInPlaceWithoutReplacing(const std::filesystem::path& temporary,
                                const std::filesystem::path& target, int* error);

// A file written whole or not at all: Open refuses a target that OutputFileObstacle names and
// creates the temporary (a new file, never one that is there, locked until it is renamed or
// removed); Commit closes it and puts it in place; a file not committed is removed,
// at the latest when this object goes. Reasons read "cannot write 'PATH': why", with `label`
// before the quoted name where the caller gives one ("the GF1 trace "). A failed write names the
// system's reason ("No space left on device"): write through Write and Print, or tell a failure
// of one's own with NoteFailure, and the first reason is kept for Commit.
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
  // Writes to the file; false, with the reason kept, when the write fails or one failed before.
  bool Write(const void* data, std::size_t size);
  bool Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Moves to `offset` from the start; false, with the reason kept, on failure.
  bool Seek(long offset);
  // Keeps `errorNumber` (an errno value) as the reason, unless a reason is kept already.
  void NoteFailure(int errorNumber);
  bool Failed() const { return errorNumber_ != 0; }
  // Flushes and closes the file and puts it in place. `written` false (a write of the caller's
  // failed) or a failing flush, close or rename removes it instead. False with a reason.
  bool Commit(bool written, std::string* error);
  // Closes and removes the temporary file, if one is open.
  void Abandon();
  // From here on, Commit completes the file but leaves it under its temporary name, locked,
  // until PutInPlace: the outputs of a run are all complete before any of them takes its name.
  void DeferPlacement() { deferPlacement_ = true; }
  // Puts in place a file that Commit completed with its placement deferred. False with a reason
  // (the file is removed then); true at once for a file not waiting.
  bool PutInPlace(std::string* error);
  // From here on, Commit never replaces a file: one that is there by then (made while this one
  // was written) stays, and the commit fails, saying so.
  void KeepExisting() { keepExisting_ = true; }

 private:
  std::string Failure(const std::string& why) const;
  void Unlock();
  // Renames the closed temporary into place, or (not `complete`) removes it.
  bool Place(bool complete, std::string* error);

  std::filesystem::path path_;
  std::string label_;
  OutputFilePaths files_;
  std::FILE* file_ = nullptr;
  int lock_ = -1;  // the descriptor that holds the temporary's lock
  bool keepExisting_ = false;
  bool deferPlacement_ = false;
  bool awaitingPlacement_ = false;  // complete and closed, under its temporary name
  int errorNumber_ = 0;
};

}  // namespace qex::host
