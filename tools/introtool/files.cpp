/*
 * Moves data between the disk and memory for the tool: raw bytes for the encoded formats, and
 * indexed PNGs for pictures. Both readers fill a caller's object and both writers take a finished
 * one, so encoding and decoding stay in memory between them. A false return carries its reason
 * through the optional error string.
 */
#include "tools/introtool/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/files/output_file.h"
#include "host/files/png_file.h"

namespace qex::introtool {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool Fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

}  // namespace

bool ReadFileBytes(const std::filesystem::path& path, std::size_t maxBytes,
                   std::vector<std::uint8_t>* bytes, std::string* error) {
  std::error_code ec;
  // On some systems fopen succeeds on a directory and only the read fails, so this check gives the
  // clearer message.
  if (std::filesystem::is_directory(path, ec))
    return Fail(error, "cannot open '" + path.string() + "': it is a directory");
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return Fail(error, "cannot open '" + path.string() + "': " + std::strerror(errno));
  bytes->clear();
  std::uint8_t block[65'536];
  for (;;) {
    const std::size_t n = std::fread(block, 1, sizeof block, file.get());
    // Tested before the block is appended, so the vector never outgrows maxBytes; a file of
    // exactly that size passes.
    if (bytes->size() + n > maxBytes)
      return Fail(error, path.string() + ": too large for this format");
    bytes->insert(bytes->end(), block, block + n);
    if (n < sizeof block) break;
  }
  // A short block ends the loop at the end of the file and on a read error alike; only ferror
  // tells them apart.
  if (std::ferror(file.get())) return Fail(error, "cannot read '" + path.string() + "'");
  return true;
}

bool WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                    std::string* error) {
  host::WholeOutputFile out;
  if (!out.Open(path, error)) return false;
  // Placement is not deferred here, unlike in WriteAll, so Commit is the last step.
  return out.Commit(out.Write(bytes.data(), bytes.size()), error);
}

bool ReadPicturePng(const std::filesystem::path& path, Picture* picture, std::string* error) {
  host::IndexedImage image;
  std::string reason;
  if (!host::ReadIndexedPng(path, &image, &reason)) return Fail(error, reason);
  picture->width = image.width;
  picture->height = image.height;
  picture->pixels = std::move(image.pixels);
  // A PNG may have fewer than 256 entries, and pixels may still index the rest.
  picture->palette.fill(0);
  // Dropping the low two bits turns 255 into 63 and 130 into 32.
  for (std::size_t i = 0; i < image.palette.size() && i < 256; ++i)
    for (int c = 0; c < 3; ++c)
      picture->palette[i * 3 + c] = static_cast<std::uint8_t>(image.palette[i][c] >> 2);
  return true;
}

bool WritePicturePng(const std::filesystem::path& path, const Picture& picture,
                     std::string* error) {
  host::IndexedImage image;
  image.width = picture.width;
  image.height = picture.height;
  image.pixels = picture.pixels;
  image.palette.resize(256);
  for (std::size_t i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c)
      image.palette[i][c] = host::WidenSixBits(picture.palette[i * 3 + c]);
  std::string reason;
  if (!host::WriteIndexedPng(path, image, &reason)) return Fail(error, reason);
  return true;
}

}  // namespace qex::introtool
