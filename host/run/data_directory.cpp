/*
 * Settles which directory the run reads its data from and words the messages about it.
 * FindDataDirectory walks the list from DataDirectoryCandidates, tests each entry on disk and
 * writes the one it takes back into the options. DataDirectoryNotice reads that same field, so it
 * tells something useful only after a successful search. The file tests take an error_code: a path
 * that cannot be examined counts as lacking the file instead of raising an exception.
 */
#include "host/run/data_directory.h"

#include <system_error>

#ifndef QEX_INSTALLED_DATA_FROM_BIN
// Taken relative to the program's own directory. A build may define another; an absolute one
// replaces that directory in the join.
#define QEX_INSTALLED_DATA_FROM_BIN "../share/qexintro"
#endif

namespace qex::host {

namespace {

bool HoldsAnyDataFile(const std::filesystem::path& directory) {
  std::error_code ec;
  for (const char* name : kDataFileNames)
    if (std::filesystem::is_regular_file(directory / name, ec)) return true;
  return false;
}

// The directory as an absolute path, without a "." or a trailing separator ("." itself: the
// current directory's name).
std::string Quoted(const std::filesystem::path& directory) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(directory, ec).lexically_normal();
  // On failure std::filesystem::absolute gives an empty path, so the message falls back on the
  // path as given.
  if (ec) absolute = directory;
  // In /home/u, "." becomes "/home/u/", whose last component is empty; its parent is "/home/u".
  // The root has no relative path and stays "/".
  if (absolute.filename().empty() && absolute.has_relative_path())
    absolute = absolute.parent_path();
  return "'" + absolute.string() + "'";
}

}  // namespace

std::vector<std::filesystem::path> DataDirectoryCandidates(const IntroOptions& options,
                                                           const std::filesystem::path& program) {
  if (options.dataDirectoryGiven) return {options.dataDirectory};
  std::vector<std::filesystem::path> candidates = {options.dataDirectory};
  // Without a program path the two entries below would turn into places relative to the current
  // directory.
  if (!program.empty()) {
    const std::filesystem::path bin = program.parent_path();
    candidates.push_back(bin.parent_path() / "data");
    // For /usr/bin/intro the join is /usr/bin/../share/qexintro, which normalises to
    // /usr/share/qexintro.
    candidates.push_back((bin / QEX_INSTALLED_DATA_FROM_BIN).lexically_normal());
  }
  return candidates;
}

bool FindDataDirectory(IntroOptions* options, const std::filesystem::path& program,
                       std::string* error) {
  const std::vector<std::filesystem::path> candidates = DataDirectoryCandidates(*options, program);
  std::error_code ec;
  // Tested before the search, so that a mistyped --data is reported as a missing directory and not
  // as one without files.
  if (options->dataDirectoryGiven && !std::filesystem::is_directory(options->dataDirectory, ec)) {
    *error = "there is no data directory '" + options->dataDirectory.string() + "'";
    return false;
  }
  for (const std::filesystem::path& directory : candidates) {
    if (HoldsAnyDataFile(directory)) {
      options->dataDirectory = directory;
      return true;
    }
  }
  std::string files;
  for (const char* name : kDataFileNames) files += std::string(files.empty() ? "" : ", ") + name;
  std::string places;
  // Three candidates read "'a', 'b' or 'c'". A single one is both first and last; the test for the
  // first comes first, so it gets no separator.
  for (std::size_t i = 0; i < candidates.size(); ++i)
    places += (i == 0 ? "" : i + 1 == candidates.size() ? " or " : ", ") + Quoted(candidates[i]);
  *error = "none of the intro's data files (" + files + ") is in " + places;
  if (!options->dataDirectoryGiven) *error += " (--data DIR names the directory that holds them)";
  return false;
}

std::vector<std::string> MissingDataFiles(const std::filesystem::path& directory) {
  std::vector<std::string> missing;
  std::error_code ec;
  for (const char* name : kDataFileNames)
    if (!std::filesystem::is_regular_file(directory / name, ec)) missing.emplace_back(name);
  return missing;
}

std::string DataDirectoryNotice(const IntroOptions& options) {
  if (options.dataDirectoryGiven) return "";
  const std::vector<std::string> missing = MissingDataFiles(options.dataDirectory);
  if (missing.empty()) return "";
  std::string names;
  for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
  return "the data files are taken from " + Quoted(options.dataDirectory) + ", which lacks " +
         names + " (--data DIR names another directory)";
}

}  // namespace qex::host
