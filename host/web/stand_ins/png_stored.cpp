// 8-bit indexed PNG files without libpng or zlib, which the browser build does not have: the
// image data goes into stored (uncompressed) deflate blocks. The pixels and the palette are those
// of the native build's files; only the compression differs.
#include <algorithm>
#include <vector>

#include "host/files/crc32.h"
#include "host/files/output_file.h"
#include "host/files/png_file.h"

namespace qex::host {

namespace {

void PutBigEndian(std::vector<std::uint8_t>* out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out->push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length field counts the data alone, while the CRC covers the type and the data, so these two
// are joined in one buffer first. IEND, with no data, gets length 0 and a CRC over its four type
// bytes.
void PutChunk(std::vector<std::uint8_t>* out, const char type[4],
              const std::vector<std::uint8_t>& data) {
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  out->insert(out->end(), typed.begin(), typed.end());
  PutBigEndian(out, Crc32(typed.data(), typed.size()));
}

// A zlib stream of stored blocks (at most 65,535 bytes each) with its Adler-32.
std::vector<std::uint8_t> StoredZlib(const std::vector<std::uint8_t>& raw) {
  std::vector<std::uint8_t> z = {0x78, 0x01};
  std::size_t at = 0;
  // The body runs once even for empty input, since a deflate stream needs a final block. For
  // 70,000 bytes it writes blocks of 65,535 and 4,465; exactly 65,535 bytes make one block,
  // already marked last.
  do {
    const std::size_t n = std::min<std::size_t>(raw.size() - at, 65'535);
    const bool last = at + n == raw.size();
    z.push_back(last ? 1 : 0);
    // The length goes low byte first, then its ones' complement the same way: 1,000 gives E8 03 17
    // FC.
    z.push_back(static_cast<std::uint8_t>(n));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    z.push_back(static_cast<std::uint8_t>(~n));
    z.push_back(static_cast<std::uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
             raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  // Adler-32 runs over the raw bytes, not the block headers. Reducing at each step keeps both sums
  // below 65,521, so b fits the upper half; a single zero byte gives a = 1, b = 1.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : raw) {
    a = (a + byte) % 65'521;
    b = (b + a) % 65'521;
  }
  PutBigEndian(&z, (b << 16) | a);
  return z;
}

}  // namespace

bool WriteIndexedPng(const std::filesystem::path& path, const IndexedImage& image,
                     std::string* error) {
  if (!IsWritable(image)) {
    if (error) *error = "invalid image";
    return false;
  }
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  PutBigEndian(&header, static_cast<std::uint32_t>(image.width));
  PutBigEndian(&header, static_cast<std::uint32_t>(image.height));
  header.insert(header.end(), {8, 3, 0, 0, 0});  // 8-bit palette, no interlace
  PutChunk(&png, "IHDR", header);
  std::vector<std::uint8_t> palette;
  for (const auto& colour : image.palette)
    palette.insert(palette.end(), colour.begin(), colour.end());
  PutChunk(&png, "PLTE", palette);
  std::vector<std::uint8_t> rows;
  rows.reserve(image.pixels.size() + image.height);
  for (int y = 0; y < image.height; ++y) {
    // Each PNG row starts with its filter type, so a 320 x 200 image makes 200 x 321 = 64,200
    // bytes here, which fit one stored block.
    rows.push_back(0);  // no filter
    const auto row = image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width;
    rows.insert(rows.end(), row, row + image.width);
  }
  PutChunk(&png, "IDAT", StoredZlib(rows));
  PutChunk(&png, "IEND", {});

  WholeOutputFile out;
  if (!out.Open(path, error)) return false;
  const bool written = out.Write(png.data(), png.size());
  // Commit is reached after a failed write too and learns of it through written; its result is the
  // caller's.
  return out.Commit(written, error);
}

bool ReadIndexedPng(const std::filesystem::path& path, IndexedImage*, std::string* error) {
  if (error) *error = "cannot read '" + path.string() + "': this build reads no PNG files";
  return false;
}

bool ReadIndexedPngBytes(const std::vector<std::uint8_t>&, const std::string& name, IndexedImage*,
                         std::string* error) {
  if (error) *error = "cannot read '" + name + "': this build reads no PNG files";
  return false;
}

}  // namespace qex::host
