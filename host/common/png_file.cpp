/*
 * Turns pictures in memory into PNG files through libpng and loads indexed ones back. Both writers
 * check the picture's dimensions against its pixel count, encode into a WholeOutputFile and hand
 * its Commit a flag telling whether the encoding finished. The encoding and decoding calls run
 * under a setjmp: on an error KeepPngError stores the message in the running function's own string
 * and jumps back, so control falls through to the destroy call either way. FrameImage builds, from
 * a raw frame and its DAC, a picture that WriteIndexedPng takes.
 */
#include "host/common/png_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/common/output_file.h"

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
  // libpng requires that an error handler never return. The jump makes setjmp yield 1, so the
  // caller's condition turns false and its block is skipped.
  png_longjmp(png, 1);
}
void DropPngWarning(png_structp, png_const_charp) {}
}  // namespace

// Copies the frame, so `pixels` need only stay valid during the call, but it must hold
// kFrameBufferBytes bytes.
IndexedImage FrameImage(const std::uint8_t* pixels, const machine::PaletteBytes& dac) {
  IndexedImage image;
  image.width = machine::kScreenWidth;
  image.height = machine::kScreenHeight;
  image.pixels.assign(pixels, pixels + machine::kFrameBufferBytes);
  image.palette.resize(256);
  // The DAC is a flat run of triples: colour 2 comes from bytes 6 to 8. A component of 63 widens
  // to 252 | 3 = 255, and 32 to 128 | 2 = 130.
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) image.palette[i][c] = WidenSixBits(dac[i * 3 + c]);
  return image;
}

bool WriteIndexedPng(const std::filesystem::path& path, const IndexedImage& image,
                     std::string* error) {
  // The signs are tested first, since a negative dimension would turn huge in the std::size_t
  // product. Refusing here comes before Open, so a bad picture never gets as far as the output
  // file.
  if (image.width <= 0 || image.height <= 0 || image.palette.empty() ||
      image.palette.size() > 256 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) {
    if (error) *error = "invalid image";
    return false;
  }
  WholeOutputFile out;
  if (!out.Open(path, error)) return false;
  std::string pngError;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &pngError, KeepPngError, DropPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Volatile because it changes after setjmp and is read after a possible longjmp; a plain local
  // would then have an indeterminate value.
  volatile bool ok = false;
  if (png != nullptr && info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, out.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours(image.palette.size());
    for (std::size_t i = 0; i < colours.size(); ++i)
      colours[i] = {image.palette[i][0], image.palette[i][1], image.palette[i][2]};
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    // Writes the header and palette set above, so both must be in place before this call, and the
    // rows can only follow it.
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
      png_write_row(png, image.pixels.data() + static_cast<std::size_t>(y) * image.width);
    png_write_end(png, nullptr);
    ok = true;
  }
  // Reached on success, after a jump and when a create call gave null, which libpng accepts here.
  // It leaves the FILE open for `out` to deal with.
  png_destroy_write_struct(&png, &info);
  return out.Commit(ok, error);
}

bool WriteRgbPng(const std::filesystem::path& path, int width, int height,
                 const std::vector<std::uint32_t>& pixels, std::string* error) {
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * height) {
    if (error) *error = "invalid image";
    return false;
  }
  WholeOutputFile out;
  if (!out.Open(path, error)) return false;
  std::string pngError;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &pngError, KeepPngError, DropPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  volatile bool ok = false;
  // One row buffer, reused for the whole picture. It is made before the setjmp so that a jump does
  // not skip its destructor.
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  if (png != nullptr && info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, out.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      const std::uint32_t* source = pixels.data() + static_cast<std::size_t>(y) * width;
      for (int x = 0; x < width; ++x) {
        // Each cast keeps the low eight bits: 0x00112233 gives 0x11, 0x22, 0x33, and the top byte
        // is dropped.
        row[3 * x] = static_cast<png_byte>(source[x] >> 16);
        row[3 * x + 1] = static_cast<png_byte>(source[x] >> 8);
        row[3 * x + 2] = static_cast<png_byte>(source[x]);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  return out.Commit(ok, error);
}

bool ReadIndexedPng(const std::filesystem::path& path, IndexedImage* image, std::string* error) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    if (error) *error = "cannot open '" + path.string() + "': " + std::strerror(errno);
    return false;
  }
  png_byte signature[8];
  // A file shorter than eight bytes gets the same reason as one with a wrong signature.
  if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    if (error) *error = path.string() + " is not a PNG file";
    return false;
  }
  std::string pngError;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &pngError, KeepPngError, DropPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  volatile bool ok = false;
  // The reason for errors raised by libpng. The branches below that replace it make no further
  // libpng call, so no jump can follow the change.
  std::string reason = path.string() + " is damaged or unreadable";
  std::vector<png_bytep> rows;
  if (png != nullptr && info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    // The signature check has already consumed eight bytes; without this libpng would look for the
    // signature again at the current position and fail.
    png_set_sig_bytes(png, 8);
    png_init_io(png, file.get());
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colourType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    png_colorp colours = nullptr;
    int colourCount = 0;
    if (colourType != PNG_COLOR_TYPE_PALETTE || bitDepth != 8) {
      reason = path.string() + " is not an 8-bit indexed PNG";
    } else if (png_get_PLTE(png, info, &colours, &colourCount) == 0) {
      reason = path.string() + " has no palette";
    } else if (width == 0 || height == 0 || width > 16384 || height > 16384) {
      reason = path.string() + " has an unsupported size";
    } else {
      // The caller's image is untouched until the checks above pass. A decoding error after this
      // point leaves it partly filled, so its contents count only when the result is true.
      image->width = static_cast<int>(width);
      image->height = static_cast<int>(height);
      image->pixels.assign(static_cast<std::size_t>(width) * height, 0);
      image->palette.assign(static_cast<std::size_t>(colourCount), {});
      for (int i = 0; i < colourCount; ++i)
        image->palette[i] = {colours[i].red, colours[i].green, colours[i].blue};
      if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
      png_read_update_info(png, info);
      rows.resize(height);
      // With both sides at most 16384, y * width stays below 2^28 and cannot overflow 32 bits.
      for (png_uint_32 y = 0; y < height; ++y) rows[y] = image->pixels.data() + y * width;
      png_read_image(png, rows.data());
      png_read_end(png, nullptr);
      ok = true;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  // The message is empty when a check above refused the file, so the parentheses appear only for
  // libpng's own errors.
  if (!ok && !pngError.empty()) reason += " (" + pngError + ")";
  if (!ok && error) *error = reason;
  return ok;
}

}  // namespace qex::host
