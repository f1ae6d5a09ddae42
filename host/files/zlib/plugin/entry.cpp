// The PNG and CRC-32 plugin (qexintro-zlib.so): host/files/zlib/ with libpng and zlib, loaded by
// `intro` only when a run writes a frame log or frame dumps.
#include <type_traits>

#include "host/files/zlib_files.h"

extern "C" __attribute__((visibility("default"))) const qex::host::ZlibFiles*
qexintro_zlib_files_v1() {
  using namespace qex::host;
  static const ZlibFiles files = {&WriteIndexedPng, &WriteRgbPng, &ReadIndexedPng,
                                  &ReadIndexedPngBytes, &Crc32};
  return &files;
}

// The loader finds the entry by this name and takes it as this type.
static_assert(std::is_same_v<decltype(&qexintro_zlib_files_v1), qex::host::ZlibFilesFunction>);
