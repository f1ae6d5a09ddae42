#pragma once
// The modules the command line names, in the order they play: each file as given, and for a
// directory its modules in name order.
#include <filesystem>
#include <string>
#include <vector>

namespace qex::gusplay {

struct PlaylistEntry {
  std::filesystem::path file;
  // Why there is nothing to play here (a directory without modules, or one that cannot be
  // read), for the one line that reports it at its turn; empty for a file to load.
  std::string problem;
};

std::vector<PlaylistEntry> MakePlaylist(const std::vector<std::string>& names);

// The names a directory's modules have: *.mod, and the Amiga's mod.*, in any case.
bool LooksLikeModule(const std::filesystem::path& name);

}  // namespace qex::gusplay
