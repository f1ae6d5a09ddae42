#pragma once
// Where `intro` finds its seven data files (kDataFileNames).
#include <filesystem>
#include <string>
#include <vector>

#include "host/options/options.h"

namespace qex::host {

// The directories looked at without --data, in order: the current directory, as under DOS; then
// the data directory the build made beside the program (<build>/data for <build>/host/intro);
// then the installed one (<prefix>/share/qexintro for <prefix>/bin/intro). Started from somewhere
// else (a file manager, a desktop entry, another folder) the intro would find none of its files in
// the current directory. With --data: that directory alone.
std::vector<std::filesystem::path> DataDirectoryCandidates(const IntroOptions& options,
                                                           const std::filesystem::path& program);

// Sets the data directory to the first candidate that holds any of the seven files. When none
// does, false with a one-line reason that names every place looked at. A directory holding some of
// the files is taken as it is: the intro itself deals with each file that is missing there.
bool FindDataDirectory(IntroOptions* options, const std::filesystem::path& program,
                       std::string* error);

// Of the seven files, those the directory lacks, in kDataFileNames' order.
std::vector<std::string> MissingDataFiles(const std::filesystem::path& directory);

// For a directory found without --data that lacks some of the files: one line naming it and
// them, so that a user who started the intro in a folder holding one stray intro.txt knows why
// the run shows only text. "" when the directory is complete or was named with --data (where a
// partial directory is the user's choice, as in tests and experiments).
std::string DataDirectoryNotice(const IntroOptions& options);

}  // namespace qex::host
