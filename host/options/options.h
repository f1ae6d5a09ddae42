#pragma once
// The command line of `intro`. The intro itself reads no options; these only choose how the
// emulated PC is presented and where its output goes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "machine/gf1.h"

namespace qex::host {

struct IntroOptions {
  bool help = false;
  bool version = false;
  bool headless = false;
  std::filesystem::path dataDirectory = ".";
  bool dataDirectoryGiven = false;              // --data was given
  std::optional<std::uint32_t> seedHundredths;  // the time of day at start; default: the host's
  std::optional<std::uint64_t> keyAtMs;
  std::filesystem::path frameLog;
  std::vector<std::uint64_t> dumpFrames;
  std::filesystem::path dumpDirectory;
  std::filesystem::path wavFile;
  std::filesystem::path gf1Trace;
  std::filesystem::path recordFile;
  int recordWidth = 1280;
  int recordHeight = 960;
  bool recordNative = false;  // --record-size native: the 320 x 200 frame buffer as it is
  // Not an option: the recording never replaces a file (the one made where there is no display).
  bool recordKeepsExisting = false;
  bool noCard = false;
  std::uint16_t cardBase = machine::Gf1Config{}.basePort;  // the card as it ships: 0x220
  std::uint32_t cardMemoryKiB = machine::Gf1Config{}.memoryBytes / 1024;  // and 1 MiB
  std::size_t heapKiB = 560;
  bool fullscreen = false;
  int scale = 0;  // 0: as large as fits
};

// The seven files the intro reads from its data directory, and the only ones, in the order the
// messages name them (the build's list, QEX_DATA_FILE_NAMES in CMakeLists.txt).
extern const std::span<const char* const> kDataFileNames;

// Parses argv. On a bad option returns false with a one-line reason.
bool ParseIntroOptions(int argc, const char* const* argv, IntroOptions* options,
                       std::string* error);

// The first option given that only a headless run (or the recording made where there is no
// display) can carry out: its outputs. Empty when there is none.
std::string HeadlessOnlyOption(const IntroOptions& options);

// Every option of every mode, for --help.
std::string IntroUsage();
// The same options as the man page lists them (roff, after its OPTIONS heading): the build puts
// them into man/intro.6.
std::string IntroManualOptions();

}  // namespace qex::host
