#pragma once
// CRC-32 with the zlib polynomial, as used by PNG and zlib.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qex::host {

std::uint32_t Crc32(const void* data, std::size_t bytes);
// The same CRC without zlib, a table at a time.
std::uint32_t Crc32Portable(const void* data, std::size_t bytes);
// Eight lowercase hex digits.
std::string Crc32Hex(std::uint32_t crc);

}  // namespace qex::host
