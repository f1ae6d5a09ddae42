#include "tools/gusplay/playlist.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace qex::gusplay {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool LooksLikeModule(const std::filesystem::path& name) {
  const std::string lower = Lower(name.filename().string());
  return (lower.size() > 4 && lower.ends_with(".mod")) ||
         (lower.size() > 4 && lower.starts_with("mod."));
}

std::vector<PlaylistEntry> MakePlaylist(const std::vector<std::string>& names) {
  std::vector<PlaylistEntry> list;
  for (const std::string& name : names) {
    const std::filesystem::path path(name);
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) {
      list.push_back({path, {}});
      continue;
    }
    // Only the directory itself: its subdirectories are not searched. Entries that are not
    // regular files (after links) are passed over, like files of other kinds.
    std::vector<std::filesystem::path> modules;
    std::filesystem::directory_iterator it(path, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code typeError;
      if (LooksLikeModule(it->path()) && it->is_regular_file(typeError))
        modules.push_back(it->path());
    }
    if (ec) {
      list.push_back({path, "cannot read the directory: " + ec.message()});
      continue;
    }
    if (modules.empty()) {
      list.push_back({path, "the directory holds no modules (*.mod or mod.*)"});
      continue;
    }
    // Name order: by the bytes of the names, which is what `ls` shows in the C locale.
    std::sort(modules.begin(), modules.end(),
              [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
    for (auto& module : modules) list.push_back({std::move(module), {}});
  }
  return list;
}

}  // namespace qex::gusplay
