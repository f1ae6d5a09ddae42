// PNG files and CRC-32 for `intro`: from the plugin qexintro-zlib.so, loaded at the first need.
#include <mutex>

#include "host/files/zlib_files.h"
#include "host/plugins/plugin.h"

namespace qex::host {

namespace {

// The plugin's functions, or null with the reason it did not load; tried once.
const ZlibFiles* Files(std::string* error) {
  static std::once_flag once;
  static const ZlibFiles* files = nullptr;
  static std::string why;
  std::call_once(once, [] {
    const auto entry =
        reinterpret_cast<ZlibFilesFunction>(PluginEntry(kZlibPlugin, kZlibPluginEntry, &why));
    if (entry != nullptr) files = entry();
  });
  if (files == nullptr && error != nullptr) *error = why;
  return files;
}

}  // namespace

bool ZlibFilesReady(std::string* error) {
  return Files(error) != nullptr;
}

bool WriteIndexedPng(const std::filesystem::path& path, const IndexedImage& image,
                     std::string* error) {
  std::string why;
  if (const ZlibFiles* files = Files(&why)) return files->writeIndexedPng(path, image, error);
  if (error) *error = "cannot write '" + path.string() + "': " + why;
  return false;
}

bool WriteRgbPng(const std::filesystem::path& path, int width, int height,
                 const std::vector<std::uint32_t>& pixels, std::string* error) {
  std::string why;
  if (const ZlibFiles* files = Files(&why))
    return files->writeRgbPng(path, width, height, pixels, error);
  if (error) *error = "cannot write '" + path.string() + "': " + why;
  return false;
}

bool ReadIndexedPng(const std::filesystem::path& path, IndexedImage* image, std::string* error) {
  std::string why;
  if (const ZlibFiles* files = Files(&why)) return files->readIndexedPng(path, image, error);
  if (error) *error = "cannot read '" + path.string() + "': " + why;
  return false;
}

bool ReadIndexedPngBytes(const std::vector<std::uint8_t>& bytes, const std::string& name,
                         IndexedImage* image, std::string* error) {
  std::string why;
  if (const ZlibFiles* files = Files(&why))
    return files->readIndexedPngBytes(bytes, name, image, error);
  if (error) *error = "cannot read " + name + ": " + why;
  return false;
}

std::uint32_t Crc32(const void* data, std::size_t bytes) {
  if (const ZlibFiles* files = Files(nullptr)) return files->crc32(data, bytes);
  // Without the plugin (a caller that did not ask ZlibFilesReady first): the same CRC.
  return Crc32Portable(data, bytes);
}

}  // namespace qex::host
