#pragma once
// Files opened by name and read as byte streams. Intro thread only.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qex {

using FileHandle = int;
inline constexpr FileHandle kNoFile = -1;

// kNoFile when the file cannot be opened.
FileHandle OpenFile(std::string_view name);
void CloseFile(FileHandle file);
std::uint32_t FileSize(FileHandle file);
std::uint32_t FilePosition(FileHandle file);
void SeekFile(FileHandle file, std::uint32_t position);
bool EndOfFile(FileHandle file);
// Reads up to count bytes; returns how many were read.
std::size_t BlockRead(FileHandle file, void* buffer, std::size_t count);
// Reads exactly count bytes; a short read is run-time error 100 at `place`.
void BlockReadExact(FileHandle file, void* buffer, std::size_t count, const char* place);

}  // namespace qex
