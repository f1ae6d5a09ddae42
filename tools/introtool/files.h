#pragma once
// Files for introtool: whole-file reads with a size limit, writes that appear whole or not at
// all, and the indexed PNG form of a picture. Any thread.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/introtool/formats.h"

namespace qex::introtool {

// Reads the whole file; refuses files larger than maxBytes.
bool ReadFileBytes(const std::filesystem::path& path, std::size_t maxBytes,
                   std::vector<std::uint8_t>* bytes, std::string* error);
// Writes the bytes to a temporary file beside the target and renames it into place, so the file
// is either the new one whole or untouched.
bool WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                    std::string* error);

// An indexed PNG (1, 2, 4 or 8 bits a pixel) as a picture: the palette's 8-bit components narrowed
// to six bits (the top six); entries the PNG does not have are black. Anything else is refused with
// a reason.
bool ReadPicturePng(const std::filesystem::path& path, Picture* picture, std::string* error);
// The picture as an 8-bit indexed PNG of 256 entries, six-bit components widened to eight.
bool WritePicturePng(const std::filesystem::path& path, const Picture& picture, std::string* error);

}  // namespace qex::introtool
