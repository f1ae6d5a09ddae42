#include "host/common/output_file.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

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

}  // namespace

std::string OutputFileObstacle(const std::filesystem::path& path) {
  // An empty name would put the temporary file in the working directory, and the final rename
  // fail.
  if (path.empty()) return "the file name is empty";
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
  paths.temporary = paths.target;
  paths.temporary += ".part-" + std::to_string(static_cast<long>(getpid())) + "-" +
                     std::to_string(count.fetch_add(1));
  return paths;
}

void PutInPlace(const std::filesystem::path& temporary, const std::filesystem::path& target,
                std::error_code& ec) {
  const std::filesystem::file_status old = std::filesystem::status(target, ec);
  if (std::filesystem::is_regular_file(old))
    std::filesystem::permissions(temporary, old.permissions(), ec);  // best effort
  ec.clear();
  std::filesystem::rename(temporary, target, ec);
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
  files_ = OutputFilePathsFor(path_);
  file_ = std::fopen(files_.temporary.c_str(), "wb");
  if (file_ == nullptr) {
    if (error) *error = Failure(std::strerror(errno));
    return false;
  }
  return true;
}

bool WholeOutputFile::Commit(bool written, std::string* error) {
  if (file_ == nullptr) {
    if (error) *error = Failure("it was not opened");
    return false;
  }
  written = std::fflush(file_) == 0 && std::ferror(file_) == 0 && written;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  std::error_code ec;
  if (written && closed) PutInPlace(files_.temporary, files_.target, ec);
  if (!written || !closed || ec) {
    const std::string why = ec ? ec.message() : "the write failed";
    std::filesystem::remove(files_.temporary, ec);
    if (error) *error = Failure(why);
    return false;
  }
  return true;
}

void WholeOutputFile::Abandon() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
  std::error_code ec;
  std::filesystem::remove(files_.temporary, ec);
}

std::string WholeOutputFile::Failure(const std::string& why) const {
  // An empty name has nothing to quote.
  std::string what = label_ + (path_.empty() ? "" : "'" + path_.string() + "'");
  while (!what.empty() && what.back() == ' ') what.pop_back();
  return "cannot write" + (what.empty() ? "" : " " + what) + ": " + why;
}

}  // namespace qex::host
