#pragma once
// A software PC on a virtual clock, attached to the platform operations for one test, with a
// fresh data directory of its own.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/pc.h"
#include "platform/binding/machine_binding.h"

namespace qex::test {

class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  const std::filesystem::path& Path() const { return path_; }
  // Writes a file of these bytes into the directory.
  void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

 private:
  std::filesystem::path path_;
};

class TestMachine {
 public:
  explicit TestMachine(machine::PcConfig config = {});
  ~TestMachine();

  machine::Pc& pc() { return *pc_; }
  machine::VirtualClock& clock() { return clock_; }
  const TemporaryDirectory& data() const { return data_; }
  std::uint8_t* window() { return pc_->vga.Window(); }
  const machine::PaletteBytes& dac() const { return pc_->vga.Palette().Entries(); }

 private:
  TemporaryDirectory data_;
  std::FILE* textScreen_ = nullptr;  // the text screen's output, unless the test gives its own
  machine::VirtualClock clock_;
  std::unique_ptr<machine::Pc> pc_;
};

// Runs a program (the path and its arguments) and captures its standard output and exit code.
struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};
// Where the program runs: its working directory (empty: this process's) and the environment
// variables taken away from it.
struct ProcessSetting {
  std::filesystem::path workingDirectory;
  std::vector<std::string> unset;
};
ProcessResult RunProcess(const std::vector<std::string>& command,
                         const ProcessSetting& setting = {});
// Runs a program as RunProcess does and, once `ready` holds (asked every 10 ms, for at most 60 s),
// sends it `signal`. A program ended by a signal has the exit code a shell reports, 128 + the
// signal's number. One that still runs 10 s after the signal is killed, with exit code -1.
ProcessResult InterruptProcess(const std::vector<std::string>& command, int signal,
                               const std::function<bool()>& ready);

// The size of the temporary file under which an output is being written ("<name>.part-..."
// beside it), 0 while there is none.
std::uintmax_t TemporarySize(const std::filesystem::path& output);

std::vector<std::string> ReadLines(const std::filesystem::path& path);
// A file's bytes ("" for a file that cannot be read).
std::string Slurp(const std::filesystem::path& path);
// The names in a directory (not in its subdirectories), sorted.
std::vector<std::string> Names(const std::filesystem::path& directory);

}  // namespace qex::test

namespace qex::test {
// A QIM file of one colour per picture: palette entry i = (i, seed, 63 - i) & 63, every pixel
// `colour`.
std::vector<std::uint8_t> SolidQimFile(std::uint8_t colour, std::uint8_t seed);
}  // namespace qex::test

namespace qex::test {
// The shared real-world test files (MOD modules) lie beside the checkout; a test that needs them
// skips, saying why, when this checkout has none.
bool HaveTestdata();
}  // namespace qex::test

#define QEX_SKIP_WITHOUT_TESTDATA()                                                        \
  do {                                                                                     \
    if (!::qex::test::HaveTestdata())                                                      \
      GTEST_SKIP() << "no shared test files beside this checkout or in QEX_TESTDATA_DIR (" \
                   << QEX_TESTDATA_DIR << ")";                                             \
  } while (0)
