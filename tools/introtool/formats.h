#pragma once
// The intro's file formats, written and read exactly: QIM and SCX pictures and the scroller font.
// Everything works on bytes in memory; the command line in main.cpp adds the files. Any thread.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "assets/pictures/picture.h"

namespace qex::introtool {

// The pictures the formats hold, in the shapes of the default ones.
using assets::kFontGlyphs;
using assets::kFontSheetWidth;
using assets::kGlyphHeight;
using assets::kGlyphWidth;
using assets::kQimHeight;
using assets::kQimWidth;
using assets::kScxWidth;
using assets::Picture;

// The files' layouts are the intro's loaders' own: kScxHeaderBytes and kScxPixelsOffset
// (pictures/scx.h), kFontBytes (scenes/credits_scroller.h), through picture.h.

// The packed pixels of a QIM picture: the shortest code for every run of equal pixels (runs of
// EBh always as run codes, other runs of four or more as run codes, shorter ones as literals).
std::vector<std::uint8_t> PackQimPixels(std::span<const std::uint8_t> pixels);

// A whole QIM file of a 320 x 200 picture. False with a reason when the picture has another size
// or its packed pixels do not fit the format's 65,535 bytes.
bool EncodeQim(const Picture& picture, std::vector<std::uint8_t>* file, std::string* error);
// Reads a QIM file: the signature, the palette and exactly 64,000 pixels. False with a reason
// for a file that is not one (wrong signature, too short, packed pixels that end early or exceed
// 65,535 bytes).
bool DecodeQim(std::span<const std::uint8_t> file, Picture* picture, std::string* error);

// An SCX file of a picture 159 pixels wide with any number of rows.
bool EncodeScx(const Picture& picture, std::vector<std::uint8_t>* file, std::string* error);
// Reads an SCX file. The number of rows follows from the length; an incomplete last row is
// padded with colour 0, which is what the screen under it holds after the mode switch.
bool DecodeScx(std::span<const std::uint8_t> file, Picture* picture, std::string* error);

// What the first bytes of an SCX file say. Our encoder writes a signature: "SCX", 1Ah, then the
// width and the rows; where it is there, both must match the file (false with a reason
// otherwise). The intro's loader reads no header, so a file without the signature is an SCX
// picture all the same (`*signature` false), unless it is recognisably something else: a QIM
// picture, a PNG file, a MOD module (false with a reason).
bool CheckScxHeader(std::span<const std::uint8_t> file, bool* signature, std::string* error);

// The font file from a 270 x 9 sheet whose pixels are the screen colours of the glyphs, colour 0
// for an empty pixel. Colour 10 cannot be expressed by a font byte and is refused.
bool EncodeFont(const Picture& sheet, std::vector<std::uint8_t>* file, std::string* error);
// The sheet of a font file, in the given palette. Bytes after the first 2,430 are not read, as
// the scroller does not read them; a shorter file is refused.
bool DecodeFont(std::span<const std::uint8_t> file, const std::array<std::uint8_t, 768>& palette,
                Picture* sheet, std::string* error);

// The screen colour of a font byte as the scroller shows it, and the byte of a colour.
constexpr std::uint8_t FontByteColour(std::uint8_t b) {
  return b == 1 ? 0 : static_cast<std::uint8_t>(b + 9);
}

}  // namespace qex::introtool
