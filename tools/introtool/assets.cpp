#include "tools/introtool/assets.h"

#include "assets/default_assets.h"
#include "tools/introtool/files.h"
#include "tools/introtool/formats.h"

namespace qex::introtool {

bool BuildDefaultAssets(std::vector<AssetFile>* files, std::string* error) {
  files->clear();
  for (assets::DefaultAsset& made : assets::MakeDefaultAssets()) {
    AssetFile file{made.name, {}};
    std::string reason;
    bool encoded = true;
    switch (made.form) {
      case assets::DefaultAsset::Form::kQim:
        encoded = EncodeQim(made.picture, &file.bytes, &reason);
        break;
      case assets::DefaultAsset::Form::kScx:
        encoded = EncodeScx(made.picture, &file.bytes, &reason);
        break;
      case assets::DefaultAsset::Form::kFont:
        encoded = EncodeFont(made.picture, &file.bytes, &reason);
        break;
      case assets::DefaultAsset::Form::kBytes:
        file.bytes = std::move(made.bytes);
        break;
    }
    if (!encoded) {
      if (error) *error = made.name + ": " + reason;
      return false;
    }
    files->push_back(std::move(file));
  }
  return true;
}

bool WriteDefaultAssets(const std::filesystem::path& directory, std::string* error) {
  std::vector<AssetFile> files;
  if (!BuildDefaultAssets(&files, error)) return false;
  if (directory.empty()) {
    if (error) *error = "cannot create the directory: its name is empty";
    return false;
  }
  std::error_code made;
  std::filesystem::create_directories(directory, made);
  std::error_code ec;
  if (!std::filesystem::is_directory(directory, ec)) {
    if (error)
      *error = "cannot create the directory '" + directory.string() +
               "': " + (made ? made.message() : "a file has that name");
    return false;
  }
  for (const AssetFile& file : files)
    if (!WriteFileBytes(directory / file.name, file.bytes, error)) return false;
  return true;
}

}  // namespace qex::introtool
