/*
 * Keeps a table of open C streams whose index is the handle the caller holds. Open looks for a
 * name among the memory files first, then in the directory; the calls that take a handle find its
 * stream through Get, which gives null for a closed or out-of-range one. A closed slot stays as
 * null, so the other handles keep their numbers.
 */
#include "machine/files.h"

#include <algorithm>
#include <string>

namespace qex::machine {

// The streams close before memoryFiles_ is destroyed, because those from fmemopen read its bytes
// in place.
FileStore::~FileStore() {
  for (std::FILE* f : files_)
    if (f != nullptr) std::fclose(f);
}

int FileStore::Open(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos || name == "." || name == "..")
    return -1;
  std::FILE* f = nullptr;
  if (auto memory = memoryFiles_.find(name); memory != memoryFiles_.end()) {
    // fmemopen refuses an empty buffer; an empty file is an empty temporary file.
    f = memory->second.empty() ? std::tmpfile()
                               : fmemopen(memory->second.data(), memory->second.size(), "rb");
  } else {
    const std::filesystem::path path = directory_ / std::string(name);
    std::error_code error;
    // With an error code the check returns false instead of throwing, and it also turns
    // directories away.
    if (!std::filesystem::is_regular_file(path, error)) return -1;
    f = std::fopen(path.c_str(), "rb");
  }
  if (f == nullptr) return -1;
  // The lowest free slot is reused: with 0, 1 and 2 open, closing 1 makes the next Open return 1.
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (files_[i] == nullptr) {
      files_[i] = f;
      return static_cast<int>(i);
    }
  }
  files_.push_back(f);
  return static_cast<int>(files_.size() - 1);
}

std::FILE* FileStore::Get(int handle) const {
  if (handle < 0 || static_cast<std::size_t>(handle) >= files_.size()) return nullptr;
  return files_[static_cast<std::size_t>(handle)];
}

bool FileStore::IsOpen(int handle) const {
  return Get(handle) != nullptr;
}

void FileStore::Close(int handle) {
  if (std::FILE* f = Get(handle)) {
    std::fclose(f);
    files_[static_cast<std::size_t>(handle)] = nullptr;
  }
}

std::size_t FileStore::Read(int handle, void* buffer, std::size_t count) {
  std::FILE* f = Get(handle);
  if (f == nullptr || count == 0) return 0;
  return std::fread(buffer, 1, count, f);
}

std::uint32_t FileStore::Size(int handle) {
  std::FILE* f = Get(handle);
  if (f == nullptr) return 0;
  const long here = std::ftell(f);
  std::fseek(f, 0, SEEK_END);
  const long end = std::ftell(f);
  std::fseek(f, here, SEEK_SET);
  return end < 0 ? 0 : static_cast<std::uint32_t>(end);
}

std::uint32_t FileStore::Position(int handle) {
  std::FILE* f = Get(handle);
  if (f == nullptr) return 0;
  const long here = std::ftell(f);
  return here < 0 ? 0 : static_cast<std::uint32_t>(here);
}

void FileStore::Seek(int handle, std::uint32_t position) {
  if (std::FILE* f = Get(handle)) std::fseek(f, static_cast<long>(position), SEEK_SET);
}

// Compares offsets instead of asking feof, which is set only once a read has hit the end; this is
// true as soon as the last byte is taken, and at once for an empty file.
bool FileStore::AtEnd(int handle) {
  std::FILE* f = Get(handle);
  if (f == nullptr) return true;
  return Position(handle) >= Size(handle);
}

void FileStore::AddMemoryFile(std::string name, std::vector<std::uint8_t> bytes) {
  memoryFiles_[std::move(name)] = std::move(bytes);
}

std::size_t FileStore::OpenCount() const {
  return static_cast<std::size_t>(
      std::count_if(files_.begin(), files_.end(), [](std::FILE* f) { return f != nullptr; }));
}

}  // namespace qex::machine
