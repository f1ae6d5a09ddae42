#pragma once
// PNG files and CRC-32 (png_file.h, crc32.h) are libpng's and zlib's work. The tools and the
// plugins link them in (qex_host_files); `intro` loads them from its plugin qexintro-zlib.so at
// the first need (qex_zlib_loader), so that a run with no frame log or frame dumps maps neither
// library. Any thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/files/crc32.h"
#include "host/files/png_file.h"

namespace qex::host {

// Whether the PNG and CRC-32 functions work here: false, with a one-line reason, where their
// plugin does not load. A run asks before its first frame, so that a missing plugin refuses the
// run at once (a CRC has no way to fail).
bool ZlibFilesReady(std::string* error);

// The plugin's entry: the functions of png_file.h and crc32.h as linked into it.
struct ZlibFiles {
  decltype(&WriteIndexedPng) writeIndexedPng;
  decltype(&WriteRgbPng) writeRgbPng;
  decltype(&ReadIndexedPng) readIndexedPng;
  decltype(&ReadIndexedPngBytes) readIndexedPngBytes;
  decltype(&Crc32) crc32;
};
inline constexpr const char* kZlibPlugin = "qexintro-zlib.so";
inline constexpr const char* kZlibPluginEntry = "qexintro_zlib_files_v1";
using ZlibFilesFunction = const ZlibFiles* (*)();

}  // namespace qex::host
