// CRC-32 (the zlib polynomial, reflected) without zlib, which the browser build does not have.
#include "host/files/crc32.h"

#include "host/files/zlib_files.h"

namespace qex::host {

std::uint32_t Crc32(const void* data, std::size_t bytes) {
  return Crc32Portable(data, bytes);
}

bool ZlibFilesReady(std::string*) {
  return true;  // CRC-32 here, PNG files in png_stored.cpp
}

}  // namespace qex::host
