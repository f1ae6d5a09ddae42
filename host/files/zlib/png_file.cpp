#include "host/files/png_file.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "host/files/output_file.h"

namespace qex::host {

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// libpng's complaints go into our own one-line reasons, not onto standard error: an error keeps
// its message (the error pointer is a std::string) and unwinds to the setjmp; warnings are dropped.
void KeepPngError(png_structp png, png_const_charp message) {
  if (auto* kept = static_cast<std::string*>(png_get_error_ptr(png))) *kept = message;
  png_longjmp(png, 1);
}
void DropPngWarning(png_structp, png_const_charp) {}

// The encoded bytes go through the output file, which keeps the system's reason for a failed
// write; the flush is the output file's, at its commit.
void WriteToOutput(png_structp png, png_bytep data, std::size_t length) {
  if (!static_cast<WholeOutputFile*>(png_get_io_ptr(png))->Write(data, length))
    png_error(png, "the write failed");
}
void LeaveFlushToOutput(png_structp) {}

// The picture of a write: the header's colour type, the palette (an indexed picture's) and its
// rows, `row(y)` giving row y in the type's layout.
struct PngPicture {
  int width = 0, height = 0;
  int colourType = PNG_COLOR_TYPE_PALETTE;
  const png_color* colours = nullptr;
  int colourCount = 0;
  std::function<const png_byte*(int y)> row;
};

// The libpng calls of a write. An error longjmps back to the setjmp in here, over nothing but
// this function's own plain locals: no object with a destructor may live in between, so
// everything that has one (the output file, the error text, the picture's rows) belongs to the
// caller.
bool WritePng(png_structp png, png_infop info, const PngPicture& picture) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), 8, picture.colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (picture.colours != nullptr) png_set_PLTE(png, info, picture.colours, picture.colourCount);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y) png_write_row(png, picture.row(y));
  png_write_end(png, nullptr);
  return true;
}

// Writes the picture whole through an output file: a failed write gives the system's reason, a
// failure of libpng's own libpng's.
bool WritePngFile(const std::filesystem::path& path, const PngPicture& picture,
                  std::string* error) {
  WholeOutputFile out;
  if (!out.Open(path, error)) return false;
  std::string pngError;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &pngError, KeepPngError, DropPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (png != nullptr && info != nullptr) {
    png_set_write_fn(png, &out, WriteToOutput, LeaveFlushToOutput);
    ok = WritePng(png, info, picture);
  }
  png_destroy_write_struct(&png, &info);
  if (!ok && !out.Failed()) {
    out.Abandon();
    if (error)
      *error = "cannot write '" + path.string() +
               "': " + (pngError.empty() ? "libpng failed" : pngError);
    return false;
  }
  return out.Commit(ok, error);
}

// What a read found, for the caller to put in words.
enum class PngRead { kDone, kFailed, kNotIndexed, kNoPalette, kUnsupportedSize };

// The file's bytes as libpng reads them.
struct ByteSource {
  const std::vector<std::uint8_t>& bytes;
  std::size_t at = 0;
};
void ReadFromBytes(png_structp png, png_bytep data, std::size_t length) {
  auto& source = *static_cast<ByteSource*>(png_get_io_ptr(png));
  if (length > source.bytes.size() - source.at) png_error(png, "the file ends early");
  std::memcpy(data, source.bytes.data() + source.at, length);
  source.at += length;
}

// libpng's own limits, so that no chunk it reads or inflates, however long it says it is, costs
// more than a picture here needs. The largest chunk kept whole (a text, a colour profile, either
// inflated) up to 1 MiB; the chunks it keeps (texts, suggested palettes, unknown ones) up to 64
// of them; the picture's size as the formats take it. Pixel data (IDAT) is inflated row by row
// into the image, whatever the chunks' lengths.
constexpr png_alloc_size_t kMaxPngChunkBytes = 1u << 20;
constexpr png_uint_32 kMaxPngChunksKept = 64;

// The libpng calls of a read, with nothing between the setjmp and them that has a destructor
// (see WritePng). The image's buffers belong to the caller; rows are read one at a time into
// them, each pass of an interlaced image over all rows.
PngRead ReadPng(png_structp png, png_infop info, ByteSource* source, IndexedImage* image) {
  if (setjmp(png_jmpbuf(png)) != 0) return PngRead::kFailed;
  png_set_user_limits(png, kMaxPngWidth, kMaxPngHeight);
  png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
  png_set_chunk_cache_max(png, kMaxPngChunksKept);
  png_set_read_fn(png, source, ReadFromBytes);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  png_colorp colours = nullptr;
  int colourCount = 0;
  const int bitDepth = png_get_bit_depth(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || bitDepth > 8)
    return PngRead::kNotIndexed;
  if (png_get_PLTE(png, info, &colours, &colourCount) == 0) return PngRead::kNoPalette;
  if (width == 0 || height == 0 || width > kMaxPngWidth || height > kMaxPngHeight)
    return PngRead::kUnsupportedSize;
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->pixels.assign(static_cast<std::size_t>(width) * height, 0);
  image->palette.assign(static_cast<std::size_t>(colourCount), {});
  for (int i = 0; i < colourCount; ++i)
    image->palette[static_cast<std::size_t>(i)] = {colours[i].red, colours[i].green,
                                                   colours[i].blue};
  if (bitDepth < 8) png_set_packing(png);  // each index in a byte of its own
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y)
      png_read_row(png, image->pixels.data() + static_cast<std::size_t>(y) * width, nullptr);
  png_read_end(png, nullptr);
  return PngRead::kDone;
}

std::uint32_t BigEndianWord(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// The picture's size from the header, which must come first (length 13, "IHDR", width, height),
// to refuse a picture too large by its size rather than by libpng's complaint. Zero where the
// bytes hold no such header: libpng says what is wrong.
std::pair<std::uint32_t, std::uint32_t> HeaderSize(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 24 || BigEndianWord(bytes, 8) != 13 || std::memcmp(&bytes[12], "IHDR", 4) != 0)
    return {};
  return {BigEndianWord(bytes, 16), BigEndianWord(bytes, 20)};
}

// Whether every chunk up to IEND lies inside the file. libpng allocates a text chunk's declared
// length before it reads the chunk, up to 2 GiB for a file of a few bytes; a chunk that passes
// the end of the file is damage, and refusing it here bounds every such buffer by the file's
// size.
bool ChunksFitTheFile(const std::vector<std::uint8_t>& bytes) {
  for (std::size_t at = 8; at + 8 <= bytes.size();) {
    const std::uint32_t length = BigEndianWord(bytes, at);
    if (length > bytes.size() - at - 8 || bytes.size() - at - 8 - length < 4) return false;
    if (std::memcmp(&bytes[at + 4], "IEND", 4) == 0) break;
    at += 12 + std::size_t{length};
  }
  return true;
}

}  // namespace

bool WriteIndexedPng(const std::filesystem::path& path, const IndexedImage& image,
                     std::string* error) {
  if (!IsWritable(image)) {
    if (error) *error = "invalid image";
    return false;
  }
  png_color colours[256];
  for (std::size_t i = 0; i < image.palette.size(); ++i)
    colours[i] = {image.palette[i][0], image.palette[i][1], image.palette[i][2]};
  const int colourCount = static_cast<int>(image.palette.size());
  PngPicture picture{image.width, image.height, PNG_COLOR_TYPE_PALETTE, colours, colourCount, {}};
  picture.row = [&image](int y) {
    return image.pixels.data() + static_cast<std::size_t>(y) * image.width;
  };
  return WritePngFile(path, picture, error);
}

bool WriteRgbPng(const std::filesystem::path& path, int width, int height,
                 const std::vector<std::uint32_t>& pixels, std::string* error) {
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * height) {
    if (error) *error = "invalid image";
    return false;
  }
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  PngPicture picture{width, height, PNG_COLOR_TYPE_RGB, nullptr, 0, {}};
  picture.row = [&](int y) {
    const std::uint32_t* source = pixels.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<png_byte>(source[x] >> 16);
      row[3 * x + 1] = static_cast<png_byte>(source[x] >> 8);
      row[3 * x + 2] = static_cast<png_byte>(source[x]);
    }
    return row.data();
  };
  return WritePngFile(path, picture, error);
}

bool ReadIndexedPng(const std::filesystem::path& path, IndexedImage* image, std::string* error) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    if (error) *error = "cannot open '" + path.string() + "': " + std::strerror(errno);
    return false;
  }
  // Read in pieces up to one byte more than the limit, which tells a file that is too long.
  std::vector<std::uint8_t> bytes;
  constexpr std::size_t kPiece = 64 << 10;
  while (bytes.size() <= kMaxPngFileBytes && std::feof(file.get()) == 0 &&
         std::ferror(file.get()) == 0) {
    const std::size_t had = bytes.size();
    bytes.resize(had + std::min(kPiece, kMaxPngFileBytes + 1 - had));
    bytes.resize(had + std::fread(bytes.data() + had, 1, bytes.size() - had, file.get()));
  }
  if (std::ferror(file.get()) != 0) {
    if (error) *error = "cannot read '" + path.string() + "': " + std::strerror(errno);
    return false;
  }
  if (bytes.size() > kMaxPngFileBytes) {
    if (error)
      *error = path.string() + " is larger than any picture here (" +
               std::to_string(kMaxPngFileBytes >> 20) + " MiB at most)";
    return false;
  }
  return ReadIndexedPngBytes(bytes, path.string(), image, error);
}

bool ReadIndexedPngBytes(const std::vector<std::uint8_t>& bytes, const std::string& name,
                         IndexedImage* image, std::string* error) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    if (error) *error = name + " is not a PNG file";
    return false;
  }
  if (const auto [width, height] = HeaderSize(bytes);
      width > kMaxPngWidth || height > kMaxPngHeight) {
    if (error)
      *error = name + " is " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels, larger than any picture here (" + std::to_string(kMaxPngWidth) + " x " +
               std::to_string(kMaxPngHeight) + " at most)";
    return false;
  }
  if (!ChunksFitTheFile(bytes)) {
    if (error) *error = name + " is damaged or unreadable (a chunk runs past the end of the file)";
    return false;
  }
  std::string pngError;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &pngError, KeepPngError, DropPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  ByteSource source{bytes};
  const PngRead result =
      png != nullptr && info != nullptr ? ReadPng(png, info, &source, image) : PngRead::kFailed;
  png_destroy_read_struct(&png, &info, nullptr);
  std::string reason;
  switch (result) {
    case PngRead::kDone:
      return true;
    case PngRead::kFailed:
      reason = name + " is damaged or unreadable";
      if (!pngError.empty()) reason += " (" + pngError + ")";
      break;
    case PngRead::kNotIndexed:
      reason = name + " is not an indexed PNG";
      break;
    case PngRead::kNoPalette:
      reason = name + " has no palette";
      break;
    case PngRead::kUnsupportedSize:
      reason = name + " has an unsupported size";
      break;
  }
  if (error) *error = reason;
  return false;
}

}  // namespace qex::host
