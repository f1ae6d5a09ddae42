// ReadIndexedPngBytes on any bytes: an indexed picture is read, or refused with a reason, never
// reading or writing outside a buffer, and never allocating more than a picture here needs,
// whatever lengths and sizes the chunks declare (libFuzzer's -malloc_limit_mb, the smoke's
// -rss_limit_mb, reports one that does).
#include <cstdint>
#include <string>
#include <vector>

#include "host/files/png_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  qex::host::IndexedImage image;
  std::string error;
  if (qex::host::ReadIndexedPngBytes(bytes, "fuzz.png", &image, &error) &&
      (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height ||
       image.palette.empty() || image.palette.size() > 256))
    __builtin_trap();  // a picture read is a whole one
  return 0;
}
