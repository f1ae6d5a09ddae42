#include "host/files/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace qex::host {

namespace {

// As many links as Linux follows in one name; a longer chain is a loop.
constexpr int kMaxLinks = 40;

std::filesystem::path FinalTarget(const std::filesystem::path& path) {
  std::filesystem::path target = path;
  std::error_code ec;
  for (int link = 0; link < kMaxLinks; ++link) {
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec))) break;
    const std::filesystem::path to = std::filesystem::read_symlink(target, ec);
    if (ec) break;
    // A relative link is read from the link's own directory.
    target = to.is_absolute() ? to : target.parent_path() / to;
  }
  return target;
}

constexpr const char* kTemporaryMark = ".part-";

// The longest file name the directory takes (255 on the usual file systems).
std::size_t NameLimit(const std::filesystem::path& directory) {
  const long limit = pathconf(directory.empty() ? "." : directory.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// The temporary's name for `target` with `suffix` (".part-<pid>-<count>"): the target's name,
// cut short where the whole would pass the directory's limit of a name or the system's of a
// path. A name cut in a multi-byte character is still a valid name on Linux, where names are
// bytes.
std::filesystem::path TemporaryFor(const std::filesystem::path& target, const std::string& suffix,
                                   std::size_t nameLimit) {
  const std::string leaf = target.filename().string();
  std::size_t room = nameLimit > suffix.size() ? nameLimit - suffix.size() : 1;
  const std::size_t pathBytes = target.native().size() + suffix.size();
  if (pathBytes >= PATH_MAX) room -= std::min(room - 1, pathBytes - (PATH_MAX - 1));
  // At least one byte of the name stays where there is one; a target without a name (which
  // OutputFileObstacle refuses) gets the suffix alone.
  return target.parent_path() /
         (leaf.substr(0, std::min(std::max<std::size_t>(room, 1), leaf.size())) + suffix);
}

bool NamesADirectory(const std::filesystem::path& path) {
  const std::filesystem::path leaf = path.filename();
  return leaf.empty() || leaf == "." || leaf == "..";
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string OutputFileObstacle(const std::filesystem::path& path) {
  // An empty name would put the temporary file in the working directory, and the final rename
  // fail.
  if (path.empty()) return "the file name is empty";
  // Not standard output: it carries the text screen (intro) or the module's description
  // (gusplay), which would land in the middle of the file. A file named '-' is './-'.
  if (path == "-") return "'-' is not standard output here: name a file ('./-' for one named '-')";
  // "out/", "out/.", "..", "/": a directory's name whether or not one is there, and the
  // temporary file would have no name of its own beside it.
  if (NamesADirectory(path) || NamesADirectory(FinalTarget(path)))
    return "it names a directory (it ends in '/', '.' or '..'), not a file";
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::none)
    return "it cannot be reached (" + ec.message() + ")";
  if (std::filesystem::is_regular_file(status)) return {};
  if (std::filesystem::is_directory(status)) return "it is a directory";
  if (std::filesystem::exists(status)) return "it is not a regular file";
  // Nothing there yet: a link to no file is written where it points, if that directory exists.
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
    const std::filesystem::path directory = FinalTarget(path).parent_path();
    if (!std::filesystem::is_directory(directory.empty() ? "." : directory, ec))
      return "it is a symbolic link into '" + directory.string() + "', which does not exist";
  }
  return {};
}

OutputFilePaths OutputFilePathsFor(const std::filesystem::path& path) {
  // The process id keeps other processes' temporaries apart, the count this process's own.
  static std::atomic<unsigned long> count{0};
  OutputFilePaths paths;
  paths.target = FinalTarget(path);
  const std::string suffix = kTemporaryMark + std::to_string(static_cast<long>(getpid())) + "-" +
                             std::to_string(count.fetch_add(1));
  paths.temporary = TemporaryFor(paths.target, suffix, NameLimit(paths.target.parent_path()));
  return paths;
}

namespace {

// A writer holds a lock on its temporary from its creation to its rename: an open file
// description lock (F_OFD_SETLK), which the kernel keeps for the file, and an NFS server across
// hosts, so that it tells a live writer in another PID namespace (a container sharing the
// directory) or on another host, where a process id says nothing. It conflicts between two open
// files of one process too, and goes when the last descriptor of the open file is closed.
enum class Lock { kTaken, kHeldElsewhere, kNotKept };

Lock LockWhole(int fd, short type) {
#if defined(F_OFD_SETLK) && !defined(__EMSCRIPTEN__)
  struct flock whole {};
  whole.l_type = type;
  whole.l_whence = SEEK_SET;  // from the start, l_len 0: to any end
  if (fcntl(fd, F_OFD_SETLK, &whole) == 0) return Lock::kTaken;
  return errno == EAGAIN || errno == EACCES ? Lock::kHeldElsewhere : Lock::kNotKept;
#else
  (void)fd;
  (void)type;
  return Lock::kNotKept;
#endif
}

// Whether `path` still names the open file `fd`.
bool StillNamed(int fd, const std::filesystem::path& path) {
  struct stat open {
  }, named{};
  return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// Removes a temporary that no writer holds a lock on: it takes a read lock itself, which a
// writer's refuses, and removes the file while it holds it and the name is still that file's
// (a writer that created it a moment ago and then found it locked goes on to another name).
// Where the file system keeps no locks, the process id, as ReadStaleTemporaries found it, alone
// decides.
bool RemoveUnlessLocked(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  const bool removed = LockWhole(fd, F_RDLCK) != Lock::kHeldElsewhere && StillNamed(fd, path) &&
                       unlink(path.c_str()) == 0;
  close(fd);
  return removed;
}

// Each directory is read once per process for stale temporaries: a run that dumps thousands of
// frames into one directory would otherwise read it again for each, a cost that grows with the
// square of the count. A temporary left by a process that ends while this one runs is for a
// later run to remove.
struct StaleTemporaries {
  std::mutex mutex;
  std::map<std::string, std::vector<std::filesystem::path>> byDirectory;
};

StaleTemporaries& StaleTemporariesFound() {
  static StaleTemporaries found;
  return found;
}

// The suffix (".part-<pid>-<count>") of a temporary's file name and its process id; none where
// the name is not one.
std::optional<std::pair<std::string, pid_t>> TemporarySuffix(const std::string& name) {
  const std::size_t mark = name.rfind(kTemporaryMark);
  if (mark == std::string::npos) return std::nullopt;
  std::string suffix = name.substr(mark);
  const std::string_view numbers = std::string_view(suffix).substr(std::strlen(kTemporaryMark));
  const std::size_t dash = numbers.find('-');
  if (dash == std::string_view::npos || !AllDigits(numbers.substr(0, dash)) ||
      !AllDigits(numbers.substr(dash + 1)) || dash > 9)
    return std::nullopt;
  const auto pid = static_cast<pid_t>(std::stol(std::string(numbers.substr(0, dash))));
  return std::make_pair(std::move(suffix), pid);
}

std::vector<std::filesystem::path> ReadStaleTemporaries(const std::filesystem::path& directory) {
  std::vector<std::filesystem::path> stale;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end;
       it.increment(ec)) {
    const auto temporary = TemporarySuffix(it->path().filename().string());
    if (!temporary) continue;
    std::error_code typeError;
    if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
    const pid_t pid = temporary->second;
    // The lock decides, at the removal. Kept besides: a file named for this process (another
    // writer of its own, where a file system's locks would not tell them apart) or for a
    // process that runs here (a writer that takes no lock, of an earlier version).
    if (pid <= 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
    stale.push_back(it->path());
  }
  return stale;
}

}  // namespace

int RemoveStaleTemporaries(const std::filesystem::path& target) {
  const std::filesystem::path directory =
      target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  const std::size_t limit = NameLimit(target.parent_path());
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(directory, ec);
  const std::string key = (ec ? directory : absolute).lexically_normal().string();
  StaleTemporaries& found = StaleTemporariesFound();
  const std::lock_guard lock(found.mutex);
  auto [entry, first] = found.byDirectory.try_emplace(key);
  if (first) entry->second = ReadStaleTemporaries(directory);
  int removed = 0;
  std::vector<std::filesystem::path>& stale = entry->second;
  for (auto it = stale.begin(); it != stale.end();) {
    const std::string name = it->filename().string();
    const auto temporary = TemporarySuffix(name);
    if (!temporary || TemporaryFor(target, temporary->first, limit).filename() != name) {
      ++it;
      continue;
    }
    if (RemoveUnlessLocked(*it)) ++removed;
    it = stale.erase(it);
  }
  return removed;
}

FileIdentity IdentityOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return {st.st_dev, st.st_ino, {}};
  // Not there (yet): the file would be made where the links lead, in that directory.
  const std::filesystem::path target = FinalTarget(path);
  const std::filesystem::path directory =
      target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  const std::string name = target.filename().string();
  if (!name.empty() && ::stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return {st.st_dev, st.st_ino, name};
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(target, ec);
  return {0, 0, (ec ? target : absolute).lexically_normal().string()};
}

std::string OutputClash(const std::vector<RunFile>& inputs, const std::vector<RunFile>& outputs) {
  struct Seen {
    const RunFile* file;
    bool input;
  };
  std::map<FileIdentity, Seen> seen;
  for (const RunFile& input : inputs) seen.emplace(IdentityOf(input.path), Seen{&input, true});
  for (const RunFile& output : outputs) {
    const auto [it, fresh] = seen.emplace(IdentityOf(output.path), Seen{&output, false});
    if (fresh) continue;
    const RunFile& other = *it->second.file;
    return "cannot write " + output.what + " '" + output.path.string() + "': it is " +
           (it->second.input ? other.what + " '" + other.path.string() + "', which the run reads"
                             : "the same file as " + other.what + " '" + other.path.string() + "'");
  }
  return {};
}

void PutInPlace(const std::filesystem::path& temporary, const std::filesystem::path& target,
                std::error_code& ec) {
  const std::filesystem::file_status old = std::filesystem::status(target, ec);
  if (std::filesystem::is_regular_file(old))
    std::filesystem::permissions(temporary, old.permissions(), ec);  // best effort
  ec.clear();
  std::filesystem::rename(temporary, target, ec);
}

bool PutInPlaceWithoutReplacing(const std::filesystem::path& temporary,
                                const std::filesystem::path& target, int* error) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  // A file system that cannot rename that way: a hard link does the same.
  if (errno != EINVAL && errno != ENOSYS) {
    *error = errno;
    return false;
  }
#endif
  if (link(temporary.c_str(), target.c_str()) != 0) {
    *error = errno;
    return false;
  }
  unlink(temporary.c_str());
  return true;
}

bool WholeOutputFile::Open(const std::filesystem::path& path, std::string* error,
                           std::string label) {
  Abandon();
  path_ = path;
  label_ = std::move(label);
  if (const std::string obstacle = OutputFileObstacle(path_); !obstacle.empty()) {
    if (error) *error = Failure(obstacle);
    return false;
  }
  errorNumber_ = 0;
  // A name taken already (by a writer in another PID namespace with this process's id), or a
  // file removed by another's cleanup between its creation and the lock, moves on to the next.
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    files_ = OutputFilePathsFor(path_);
    if (attempt == 0) RemoveStaleTemporaries(files_.target);
    const int fd = open(files_.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) break;
    const Lock lock = LockWhole(fd, F_WRLCK);
    if (lock == Lock::kHeldElsewhere ||
        (lock == Lock::kTaken && !StillNamed(fd, files_.temporary))) {
      close(fd);
      continue;
    }
    // The stream writes through a descriptor of its own, so that closing it at the commit keeps
    // the lock, on this one, until the rename. Where no second descriptor is to be had (the
    // browser build's file system, which keeps no locks either), the stream takes this one.
    const int second = dup(fd);
    file_ = fdopen(second >= 0 ? second : fd, "wb");
    if (file_ == nullptr) {
      const int why = errno;
      if (second >= 0) close(second);
      close(fd);
      std::error_code ec;
      std::filesystem::remove(files_.temporary, ec);
      errno = why;
      break;
    }
    lock_ = second >= 0 ? fd : -1;
    return true;
  }
  if (error) *error = Failure(errno != EEXIST ? std::strerror(errno) : "no free temporary name");
  return false;
}

void WholeOutputFile::Unlock() {
  if (lock_ >= 0) close(lock_);
  lock_ = -1;
}

bool WholeOutputFile::Write(const void* data, std::size_t size) {
  if (file_ == nullptr || Failed()) return false;
  if (size > 0 && std::fwrite(data, 1, size, file_) != size) NoteFailure(errno);
  return !Failed();
}

bool WholeOutputFile::Print(const char* format, ...) {
  if (file_ == nullptr || Failed()) return false;
  std::va_list arguments;
  va_start(arguments, format);
  if (std::vfprintf(file_, format, arguments) < 0) NoteFailure(errno);
  va_end(arguments);
  return !Failed();
}

bool WholeOutputFile::Seek(long offset) {
  if (file_ == nullptr || Failed()) return false;
  if (std::fseek(file_, offset, SEEK_SET) != 0) NoteFailure(errno);
  return !Failed();
}

void WholeOutputFile::NoteFailure(int errorNumber) {
  // A failure that set no errno still fails the file.
  if (errorNumber_ == 0) errorNumber_ = errorNumber != 0 ? errorNumber : EIO;
}

bool WholeOutputFile::Commit(bool written, std::string* error) {
  if (file_ == nullptr) {
    if (error) *error = Failure("it was not opened");
    return false;
  }
  if (!Failed() && std::fflush(file_) != 0) NoteFailure(errno);
  if (!Failed() && std::ferror(file_) != 0) NoteFailure(EIO);
  written = written && !Failed();
  // Closing writes nothing more after the flush, but a file system may report a late error
  // (a quota, a network file system) only here.
  const bool closed = std::fclose(file_) == 0;
  if (!closed) NoteFailure(errno);
  file_ = nullptr;
  if (written && closed && deferPlacement_) {
    awaitingPlacement_ = true;
    return true;
  }
  return Place(written && closed, error);
}

bool WholeOutputFile::PutInPlace(std::string* error) {
  if (!awaitingPlacement_) return true;
  return Place(true, error);
}

bool WholeOutputFile::Place(bool complete, std::string* error) {
  awaitingPlacement_ = false;
  std::error_code ec;
  int notReplaced = 0;
  if (complete && keepExisting_) {
    if (!PutInPlaceWithoutReplacing(files_.temporary, files_.target, &notReplaced))
      ec.assign(notReplaced, std::generic_category());
  } else if (complete) {
    host::PutInPlace(files_.temporary, files_.target, ec);
  }
  if (!complete || ec) {
    const std::string why = notReplaced == EEXIST ? "a file of that name was made meanwhile"
                            : ec                  ? ec.message()
                            : errorNumber_ != 0   ? std::strerror(errorNumber_)
                                                  : "the write failed";
    std::filesystem::remove(files_.temporary, ec);
    Unlock();
    if (error) *error = Failure(why);
    return false;
  }
  Unlock();
  return true;
}

void WholeOutputFile::Abandon() {
  if (file_ == nullptr && !awaitingPlacement_) return;
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  awaitingPlacement_ = false;
  std::error_code ec;
  std::filesystem::remove(files_.temporary, ec);
  Unlock();
}

std::string WholeOutputFile::Failure(const std::string& why) const {
  // An empty name has nothing to quote.
  std::string what = label_ + (path_.empty() ? "" : "'" + path_.string() + "'");
  while (!what.empty() && what.back() == ' ') what.pop_back();
  return "cannot write" + (what.empty() ? "" : " " + what) + ": " + why;
}

}  // namespace qex::host
