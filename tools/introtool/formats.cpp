#include "tools/introtool/formats.h"

#include <algorithm>
#include <cstring>

#include "pictures/qim.h"

namespace qex::introtool {

namespace {

bool Fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

std::string Number(std::size_t n) {
  // Thousands separated by commas, as the messages of the intro's own documentation write them.
  std::string digits = std::to_string(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
    digits.insert(static_cast<std::size_t>(i), ",");
  return digits;
}

// "1 byte", "2,430 bytes".
std::string Bytes(std::size_t n) {
  return Number(n) + (n == 1 ? " byte" : " bytes");
}

bool CheckPicture(const Picture& picture, std::string* error) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height)
    return Fail(error, "the picture is empty or its pixels do not match its size");
  return true;
}

}  // namespace

std::vector<std::uint8_t> PackQimPixels(std::span<const std::uint8_t> pixels) {
  std::vector<std::uint8_t> packed;
  packed.reserve(pixels.size());
  std::size_t i = 0;
  while (i < pixels.size()) {
    const std::uint8_t value = pixels[i];
    std::size_t run = 1;
    while (i + run < pixels.size() && pixels[i + run] == value && run < 255) ++run;
    // A run code costs 3 bytes, a literal 1: runs of three or fewer stay literals unless the
    // value is the escape byte itself, which can only be stored as a run. Splitting a longer
    // stretch into runs of 255 first and the rest after is optimal: each full run saves 252.
    if (value == kQimEscape || run > 3) {
      packed.push_back(kQimEscape);
      packed.push_back(static_cast<std::uint8_t>(run));
      packed.push_back(value);
    } else {
      packed.insert(packed.end(), run, value);
    }
    i += run;
  }
  return packed;
}

bool EncodeQim(const Picture& picture, std::vector<std::uint8_t>* file, std::string* error) {
  if (!CheckPicture(picture, error)) return false;
  if (picture.width != kQimWidth || picture.height != kQimHeight)
    return Fail(error, "a QIM picture is 320 x 200 pixels, this one is " +
                           std::to_string(picture.width) + " x " + std::to_string(picture.height));
  const std::vector<std::uint8_t> packed = PackQimPixels(picture.pixels);
  if (packed.size() > static_cast<std::size_t>(kQimMaxPackedBytes))
    return Fail(error, "the picture packs into " + Number(packed.size()) +
                           " bytes, more than the 65,535 a QIM file can hold (fewer isolated "
                           "pixels of colour 235 would help)");
  file->assign(kQimSignature, kQimSignature + kQimHeaderBytes);
  file->insert(file->end(), picture.palette.begin(), picture.palette.end());
  file->insert(file->end(), packed.begin(), packed.end());
  return true;
}

bool DecodeQim(std::span<const std::uint8_t> file, Picture* picture, std::string* error) {
  // The intro's loader reads the header without comparing it; the tool does compare it, so that a
  // file of another kind is named as such instead of being decoded into noise.
  if (file.size() < static_cast<std::size_t>(kQimPixelsOffset))
    return Fail(error, "the file is " + Bytes(file.size()) +
                           " long, too short for a QIM header and palette (800 bytes)");
  if (std::memcmp(file.data(), kQimSignature, kQimHeaderBytes) != 0)
    return Fail(error, "the file does not start with the QIM signature");
  const std::size_t packedBytes = file.size() - kQimPixelsOffset;
  if (packedBytes > static_cast<std::size_t>(kQimMaxPackedBytes))
    return Fail(error, "the packed pixels take " + Number(packedBytes) +
                           " bytes, more than the 65,535 the format allows");
  // The decoder may write up to 254 pixels past the screen; the picture keeps the first 64,000.
  std::vector<std::uint8_t> target(65'536, 0);
  const std::uint32_t produced = DecodeQimPixels(
      file.data() + kQimPixelsOffset, static_cast<std::uint32_t>(packedBytes), target.data());
  if (produced < static_cast<std::uint32_t>(kQimWidth * kQimHeight))
    return Fail(error, "the packed pixels end after " + Number(produced) + " of 64,000 pixels");
  picture->width = kQimWidth;
  picture->height = kQimHeight;
  picture->pixels.assign(target.begin(), target.begin() + kQimWidth * kQimHeight);
  std::copy_n(file.data() + kQimHeaderBytes, 768, picture->palette.begin());
  return true;
}

bool EncodeScx(const Picture& picture, std::vector<std::uint8_t>* file, std::string* error) {
  if (!CheckPicture(picture, error)) return false;
  if (picture.width != kScxWidth)
    return Fail(error,
                "an SCX picture is 159 pixels wide, this one is " + std::to_string(picture.width));
  // The loader does not examine the 10 header bytes. Ours name the format and give the size:
  // "SCX", 1Ah, the width and the number of rows as little-endian 16-bit numbers (the rows
  // saturate at 65,535), then two zero bytes.
  const auto rows = static_cast<std::uint16_t>(std::min(picture.height, 65'535));
  file->assign({'S', 'C', 'X', 0x1A, kScxWidth & 0xFF, kScxWidth >> 8,
                static_cast<std::uint8_t>(rows & 0xFF), static_cast<std::uint8_t>(rows >> 8), 0,
                0});
  file->insert(file->end(), picture.palette.begin(), picture.palette.end());
  file->insert(file->end(), picture.pixels.begin(), picture.pixels.end());
  return true;
}

bool DecodeScx(std::span<const std::uint8_t> file, Picture* picture, std::string* error) {
  // The header is not examined, as by the loader (CheckScxHeader checks ours where it is there).
  if (file.size() < static_cast<std::size_t>(kScxPixelsOffset))
    return Fail(error, "the file is " + Bytes(file.size()) +
                           " long, too short for an SCX header and palette (778 bytes)");
  const std::size_t pixelBytes = file.size() - kScxPixelsOffset;
  if (pixelBytes == 0) return Fail(error, "the SCX file holds no pixels");
  const std::size_t rows = (pixelBytes + kScxWidth - 1) / kScxWidth;
  if (rows > 16'384)
    return Fail(error, "the SCX picture has " + Number(rows) + " rows, more than a PNG here takes");
  picture->width = kScxWidth;
  picture->height = static_cast<int>(rows);
  picture->pixels.assign(rows * kScxWidth, 0);
  std::copy(file.begin() + kScxPixelsOffset, file.end(), picture->pixels.begin());
  std::copy_n(file.data() + kScxHeaderBytes, 768, picture->palette.begin());
  return true;
}

bool CheckScxHeader(std::span<const std::uint8_t> file, bool* signature, std::string* error) {
  static constexpr std::uint8_t kScxSignature[4] = {'S', 'C', 'X', 0x1A};
  static constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto starts = [&](const void* bytes, std::size_t n, std::size_t at = 0) {
    return file.size() >= at + n && std::memcmp(file.data() + at, bytes, n) == 0;
  };
  *signature = starts(kScxSignature, sizeof kScxSignature);
  if (!*signature) {
    if (starts(kQimSignature, sizeof kQimSignature))
      return Fail(error, "this is a QIM picture, not an SCX picture");
    if (starts(kPngSignature, sizeof kPngSignature))
      return Fail(error, "this is a PNG file, not an SCX picture");
    for (const char* tag : {"M.K.", "FLT4", "4TZ", "6CHN", "6TZ", "8CHN", "8TZ", "OCTA"})
      if (starts(tag, 4, 1080)) return Fail(error, "this is a MOD module, not an SCX picture");
    return true;
  }
  if (file.size() < static_cast<std::size_t>(kScxHeaderBytes)) return true;  // DecodeScx says why
  const unsigned width = file[4] | (file[5] << 8);
  const unsigned rows = file[6] | (file[7] << 8);
  if (width != kScxWidth)
    return Fail(error, "the SCX header gives a width of " + Number(width) + " pixels, not 159");
  // The rows saturate at 65,535 in the header; more than that is checked no further.
  const std::size_t pixelBytes =
      file.size() > static_cast<std::size_t>(kScxPixelsOffset) ? file.size() - kScxPixelsOffset : 0;
  const std::size_t expected = std::size_t{rows} * kScxWidth;
  if (pixelBytes < expected)
    return Fail(error, "the file ends after " + Bytes(pixelBytes) + " of pixels, of the " +
                           Number(expected) + " that the header's " + Number(rows) + " rows take");
  if (pixelBytes > expected && rows != 0xFFFF)
    return Fail(error, "the file holds " + Bytes(pixelBytes) + " of pixels, more than the " +
                           Number(expected) + " that the header's " + Number(rows) + " rows take");
  return true;
}

bool EncodeFont(const Picture& sheet, std::vector<std::uint8_t>* file, std::string* error) {
  if (!CheckPicture(sheet, error)) return false;
  if (sheet.width != kFontSheetWidth || sheet.height != kGlyphHeight)
    return Fail(error,
                "a font sheet is 270 x 9 pixels (27 glyphs of 10 x 9 side by side), "
                "this one is " +
                    std::to_string(sheet.width) + " x " + std::to_string(sheet.height));
  file->clear();
  file->reserve(kFontBytes);
  // Glyph by glyph, row by row, column by column: the order in which the scroller reads them.
  for (int g = 0; g < kFontGlyphs; ++g) {
    for (int r = 0; r < kGlyphHeight; ++r) {
      for (int c = 0; c < kGlyphWidth; ++c) {
        const std::uint8_t colour = sheet.pixels[r * kFontSheetWidth + g * kGlyphWidth + c];
        // Byte b shows colour (b + 9) mod 256, except byte 1, which is empty: every colour
        // but 10 has a byte.
        if (colour == 10) {
          const char letter = g < 26 ? static_cast<char>('A' + g) : ' ';
          return Fail(error, std::string("glyph '") + letter + "' uses colour 10 at column " +
                                 std::to_string(c + 1) + ", row " + std::to_string(r + 1) +
                                 ", which a font byte cannot show");
        }
        file->push_back(colour == 0 ? 1 : static_cast<std::uint8_t>(colour - 9));
      }
    }
  }
  return true;
}

bool DecodeFont(std::span<const std::uint8_t> file, const std::array<std::uint8_t, 768>& palette,
                Picture* sheet, std::string* error) {
  if (file.size() < static_cast<std::size_t>(kFontBytes))
    return Fail(error,
                "the font is " + Bytes(file.size()) + " long; 27 glyphs of 10 x 9 take 2,430");
  sheet->width = kFontSheetWidth;
  sheet->height = kGlyphHeight;
  sheet->pixels.assign(static_cast<std::size_t>(kFontSheetWidth) * kGlyphHeight, 0);
  sheet->palette = palette;
  std::size_t i = 0;
  for (int g = 0; g < kFontGlyphs; ++g)
    for (int r = 0; r < kGlyphHeight; ++r)
      for (int c = 0; c < kGlyphWidth; ++c)
        sheet->pixels[r * kFontSheetWidth + g * kGlyphWidth + c] = FontByteColour(file[i++]);
  return true;
}

}  // namespace qex::introtool
