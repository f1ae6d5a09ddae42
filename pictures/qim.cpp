#include "pictures/qim.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "platform/heap.h"
#include "platform/video.h"

namespace qex {

std::uint32_t DecodeQimPixels(const std::uint8_t* packed, std::uint32_t length,
                              std::uint8_t* target) {
  // Runs are set and stretches of literals copied whole. d never passes 64,000 + 254: a run
  // starts below 64,000, and literals stop there.
  std::uint32_t s = 0;
  std::uint32_t d = 0;
  while (d < 64'000) {
    if (s >= length) break;  // the packed section ended early
    if (packed[s] == kQimEscape) {
      if (s + 2 >= length) break;  // a run code cut short by the end of the data
      const std::uint8_t count = packed[s + 1];
      std::memset(target + d, packed[s + 2], count);
      d += count;
      s += 3;
    } else {
      // The literals up to the next escape, the end of the data or the last pixel.
      const void* escape = std::memchr(packed + s, kQimEscape, length - s);
      const std::uint32_t end =
          escape != nullptr
              ? static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(escape) - packed)
              : length;
      const std::uint32_t n = std::min(end - s, 64'000 - d);
      std::memcpy(target + d, packed + s, n);
      d += n;
      s += n;
    }
  }
  return d;  // every pixel written, the whole of a run across the last one included
}

bool LoadQim(std::string_view name, std::uint8_t* target) {
  auto* work = static_cast<std::uint8_t*>(GetMem(kQimWorkBlockBytes, "LoadQim"));
  const FileHandle file = OpenFile(name);
  if (file == kNoFile) {
    FreeMem(work);
    return false;
  }
  // Kept from the original: the header is read and not compared with the signature, so any file
  // is taken for a picture.
  BlockReadExact(file, work, kQimHeaderBytes, "LoadQim");
  BlockReadExact(file, work, 768, "LoadQim");
  // Kept from the original: the palette goes to the DAC before any pixel is decoded, with no
  // retrace wait, so what the screen held shows briefly in the new colours.
  DacSetWriteIndex(0);
  for (int i = 0; i < 768; ++i) DacWrite(work[i]);

  // Kept from the original: the packed length is (file size - 800) modulo 65,536, so of a longer
  // packed section only that remainder is read.
  const auto packedLength = static_cast<std::uint16_t>(FileSize(file) - kQimPixelsOffset);
  BlockReadExact(file, work, packedLength, "LoadQim");
  DecodeQimPixels(work, packedLength, target);

  CloseFile(file);
  FreeMem(work);
  return true;
}

}  // namespace qex
