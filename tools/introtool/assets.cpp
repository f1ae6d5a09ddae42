#include "tools/introtool/assets.h"

#include "tools/introtool/art.h"
#include "tools/introtool/files.h"
#include "tools/introtool/formats.h"
#include "tools/introtool/song.h"

namespace qex::introtool {

bool BuildDefaultAssets(std::vector<AssetFile>* files, std::string* error) {
  files->clear();
  auto picture = [&](const char* name, const Picture& p, auto encode) {
    AssetFile file{name, {}};
    std::string reason;
    if (!encode(p, &file.bytes, &reason)) {
      if (error) *error = std::string(name) + ": " + reason;
      return false;
    }
    files->push_back(std::move(file));
    return true;
  };
  if (!picture("qex.qim", GroupTitleCard(), EncodeQim) ||
      !picture("present.qim", PresentsTitleCard(), EncodeQim) ||
      !picture("intro2.qim", IntroTitleCard(), EncodeQim) ||
      !picture("credits.scx", CreditsPicture(), EncodeScx) ||
      !picture("alfa.bet", ScrollerFontSheet(), EncodeFont))
    return false;
  const std::string text = ScrollerText();
  files->push_back({"intro.txt", std::vector<std::uint8_t>(text.begin(), text.end())});
  files->push_back({"intro.dat", ComposeModule()});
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
