#include "pictures/qim.h"

#include "platform/files.h"
#include "platform/heap.h"
#include "platform/video.h"

namespace qex {

std::uint32_t DecodeQimPixels(const std::uint8_t* packed, std::uint32_t length,
                              std::uint8_t* target) {
  std::uint32_t s = 0;
  std::uint16_t d = 0;
  std::uint32_t produced = 0;
  while (d < 64'000) {
    if (s >= length) break;  // the packed section ended early
    const std::uint8_t b = packed[s];
    if (b == kQimEscape) {
      if (s + 2 >= length) break;  // a run code cut short by the end of the data
      const std::uint8_t count = packed[s + 1];
      const std::uint8_t value = packed[s + 2];
      for (int i = 0; i < count; ++i) target[d++] = value;
      produced += count;
      s += 3;
    } else {
      target[d++] = b;
      ++produced;
      ++s;
    }
  }
  return produced;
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
