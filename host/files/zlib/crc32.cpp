/*
 * Takes the CRC-32 of a whole buffer in one zlib call, starting from 0.
 */
#include "host/files/crc32.h"

#include <zlib.h>

namespace qex::host {

std::uint32_t Crc32(const void* data, std::size_t bytes) {
  return static_cast<std::uint32_t>(
      crc32_z(0, static_cast<const Bytef*>(data), static_cast<z_size_t>(bytes)));
}

}  // namespace qex::host
