#pragma once
// DOS files as the intro sees them: opened by name in one directory (the current directory, or
// the data directory the host names) and read as byte streams. Read-only: the intro writes none.
// Intro thread only.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qex::machine {

class FileStore {
 public:
  explicit FileStore(std::filesystem::path directory = ".") : directory_(std::move(directory)) {}
  ~FileStore();
  FileStore(const FileStore&) = delete;
  FileStore& operator=(const FileStore&) = delete;

  // A handle of 0 or more, or -1 when the file cannot be opened. A name is a plain file name in
  // the directory: names with a path separator are refused.
  int Open(std::string_view name);
  void Close(int handle);
  // Bytes read, fewer than asked at the end of the file or on a read error.
  std::size_t Read(int handle, void* buffer, std::size_t count);
  std::uint32_t Size(int handle);
  std::uint32_t Position(int handle);
  void Seek(int handle, std::uint32_t position);
  bool AtEnd(int handle);
  bool IsOpen(int handle) const;

  // A file held in memory under this name; it shadows a file of the same name in the directory.
  // Fuzzers and tests hand the loaders their input this way without touching the disk.
  void AddMemoryFile(std::string name, std::vector<std::uint8_t> bytes);

  const std::filesystem::path& Directory() const { return directory_; }
  std::size_t OpenCount() const;

 private:
  std::FILE* Get(int handle) const;
  std::filesystem::path directory_;
  std::vector<std::FILE*> files_;
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> memoryFiles_;
};

}  // namespace qex::machine
