// CRC-32 without zlib (the browser build's, and intro's without its zlib plugin) is zlib's.
#include "host/files/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace qex::host {
namespace {

TEST(Crc32Test, TheTableCrcIsZlibsOnEveryLength) {
  EXPECT_EQ(Crc32Hex(Crc32Portable("123456789", 9)), "cbf43926");  // the standard check value
  std::mt19937 random(7);
  std::vector<std::uint8_t> bytes(70'000);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
  for (std::size_t length : {0u, 1u, 3u, 64u, 1'000u, 70'000u})
    EXPECT_EQ(Crc32Portable(bytes.data(), length), Crc32(bytes.data(), length)) << length;
}

}  // namespace
}  // namespace qex::host
