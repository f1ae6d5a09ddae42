#include "tools/introtool/assets.h"

#include "assets/default_assets.h"
#include "host/files/output_file.h"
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

namespace {

// Writes each file whole into `directory`, all of them complete before any takes its name: a
// failure (a full disk) leaves none of them. Should a rename fail after the others (the
// directory removed meanwhile), those renamed before it stay.
bool WriteAll(const std::filesystem::path& directory, const std::vector<AssetFile>& files,
              std::string* error) {
  std::vector<host::WholeOutputFile> outputs(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    outputs[i].DeferPlacement();
    if (!outputs[i].Open(directory / files[i].name, error)) return false;
    if (!outputs[i].Commit(outputs[i].Write(files[i].bytes.data(), files[i].bytes.size()), error))
      return false;
  }
  for (host::WholeOutputFile& output : outputs)
    if (!output.PutInPlace(error)) return false;
  return true;
}

}  // namespace

bool WriteDefaultAssets(const std::filesystem::path& directory, std::string* error) {
  std::vector<AssetFile> files;
  if (!BuildDefaultAssets(&files, error)) return false;
  if (directory.empty()) {
    if (error) *error = "cannot create the directory: its name is empty";
    return false;
  }
  // "data/" is the directory data.
  const std::filesystem::path named =
      directory.filename().empty() ? directory.parent_path() : directory;
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(named, ec);
  if (std::filesystem::is_directory(status)) return WriteAll(named, files, error);
  if (status.type() != std::filesystem::file_type::not_found) {
    if (error)
      *error = "cannot create the directory '" + directory.string() +
               "': " + (std::filesystem::exists(status) ? "a file has that name" : ec.message());
    return false;
  }
  // A new directory is made under a temporary name beside it, filled, and renamed into place
  // whole: the intro never finds it with some of the files.
  std::error_code made;
  if (named.has_parent_path()) std::filesystem::create_directories(named.parent_path(), made);
  const std::filesystem::path temporary = host::OutputFilePathsFor(named).temporary;
  if (!std::filesystem::create_directory(temporary, made)) {
    if (error)
      *error = "cannot create the directory '" + directory.string() +
               "': " + (made ? made.message() : "a file has its temporary name");
    return false;
  }
  bool written = WriteAll(temporary, files, error);
  if (written) {
    std::filesystem::rename(temporary, named, made);
    if (made && error)
      *error = "cannot create the directory '" + directory.string() + "': " + made.message();
    written = !made;
  }
  if (!written) std::filesystem::remove_all(temporary, ec);
  return written;
}

}  // namespace qex::introtool
