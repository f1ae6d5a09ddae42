#include "host/common/output_file.h"

#include <system_error>

namespace qex::host {

std::string OutputFileObstacle(const std::filesystem::path& path) {
  // An empty name would make the temporary file ".part" in the working directory, and the
  // final rename fail.
  if (path.empty()) return "the file name is empty";
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) return {};
  if (std::filesystem::is_directory(status)) return "it is a directory";
  return "it is not a regular file";
}

}  // namespace qex::host
