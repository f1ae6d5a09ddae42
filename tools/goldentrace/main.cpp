// `goldentrace`: plays each MOD module of a directory for its first 30 s through the intro's
// module player and the GF1 card model and compares the tick-by-tick trace with the module's
// golden file; `--rebaseline` writes the golden files anew instead. The test suite makes the same
// comparison; this is the one way the stored goldens change.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/files/output_file.h"
#include "host/files/standard_descriptors.h"
#include "host/options/command_line.h"
#include "tools/goldentrace/golden_trace.h"

namespace {

namespace fs = std::filesystem;
using namespace qex::goldentrace;

// The build's defaults: the shared test modules and the repository's goldens.
#ifndef QEX_GOLDENTRACE_MODULES
#define QEX_GOLDENTRACE_MODULES ""
#endif
#ifndef QEX_GOLDENTRACE_GOLDEN
#define QEX_GOLDENTRACE_GOLDEN ""
#endif

constexpr std::size_t kDifferencesShown = 10;

void PrintUsage() {
  const std::string_view modules = QEX_GOLDENTRACE_MODULES;
  std::printf(
      "usage: goldentrace [--rebaseline] [--modules DIR] [--golden DIR]\n"
      "Plays each .mod file of DIR for its first 30 s through the intro's module player and the\n"
      "GF1 card model and compares every tick with the module's golden trace.\n"
      "\n"
      "  -h, --help       this list\n"
      "  --rebaseline     write the golden traces anew from the player as it is now (and remove\n"
      "                   those whose module is gone) instead of comparing\n"
      "  --modules DIR    the modules (default: %s)\n"
      "  --golden DIR     the golden traces (default: %s)\n",
      modules.empty() ? "none, this build has no shared test files" : QEX_GOLDENTRACE_MODULES,
      QEX_GOLDENTRACE_GOLDEN);
}

struct Options {
  bool help = false;
  bool rebaseline = false;
  fs::path modules = QEX_GOLDENTRACE_MODULES;
  fs::path golden = QEX_GOLDENTRACE_GOLDEN;
};

// The command line as every program here reads it (host/options/command_line.h).
bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
  static constexpr qex::host::OptionForm kTable[] = {
      {"help", 'h', false}, {"rebaseline", 0, false}, {"modules", 0, true}, {"golden", 0, true}};
  auto onOption = [o](const qex::host::OptionSeen& seen, std::string* why) {
    const std::string_view name = kTable[seen.index].name;
    if (name == "help") o->help = true;
    if (name == "rebaseline") o->rebaseline = true;
    if (name != "modules" && name != "golden") return true;
    if (seen.value.value_or("").empty()) {
      *why = "--" + std::string(name) + " needs a directory";
      return false;
    }
    (name == "modules" ? o->modules : o->golden) = std::string(*seen.value);
    return true;
  };
  std::vector<std::string> operands;
  if (!qex::host::ParseCommandLine(argc, argv, kTable, onOption, &operands, error)) return false;
  if (!operands.empty()) {
    *error = "unexpected argument '" + operands.front() + "' (see --help)";
    return false;
  }
  if (o->help) return true;
  if (o->modules.empty()) {
    *error = "this build knows no module directory: give --modules DIR";
    return false;
  }
  if (o->golden.empty()) {
    *error = "this build knows no golden directory: give --golden DIR";
    return false;
  }
  return true;
}

// Writes every golden trace as one set: each is complete under its temporary name before any
// takes its own, so a module that cannot be traced or a file that cannot be written leaves the
// golden directory as it was (a failure between two renames, only if the directory goes,
// leaves the ones renamed before it).
int Rebaseline(const Options& o, const std::vector<fs::path>& modules) {
  std::error_code ec;
  fs::create_directories(o.golden, ec);
  if (ec) {
    std::fprintf(stderr, "goldentrace: cannot make '%s': %s\n", o.golden.c_str(),
                 ec.message().c_str());
    return 1;
  }
  std::vector<std::unique_ptr<qex::host::WholeOutputFile>> files;
  std::vector<std::string> lines;  // told once the set is in place
  std::set<fs::path> made;
  for (const fs::path& module : modules) {
    Trace trace;
    std::string error;
    if (!TraceModule(module, kTraceSeconds, &trace, &error)) {
      std::fprintf(stderr, "goldentrace: %s: %s\n", module.c_str(), error.c_str());
      return 1;
    }
    const fs::path path = GoldenPathFor(o.golden, module);
    const std::string text = FormatTrace(trace);
    auto& file = files.emplace_back(std::make_unique<qex::host::WholeOutputFile>());
    file->DeferPlacement();
    if (!file->Open(path, &error, "the golden trace ") ||
        !file->Commit(file->Write(text.data(), text.size()), &error)) {
      std::fprintf(stderr, "goldentrace: %s\n", error.c_str());
      return 1;
    }
    made.insert(path);
    lines.push_back(path.string() + ": " +
                    (trace.refused.empty() ? std::to_string(trace.ticks.size()) + " ticks"
                                           : std::string("refused by the player")));
  }
  for (const auto& file : files) {
    std::string error;
    if (!file->PutInPlace(&error)) {
      std::fprintf(stderr, "goldentrace: %s\n", error.c_str());
      return 1;
    }
  }
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  for (const fs::path& golden : ListGoldens(o.golden)) {
    if (made.count(golden) != 0) continue;
    if (!fs::remove(golden, ec) || ec) {
      std::fprintf(stderr, "goldentrace: cannot remove '%s': %s\n", golden.c_str(),
                   ec.message().c_str());
      return 1;
    }
    std::printf("%s: removed, its module is gone\n", golden.c_str());
  }
  return 0;
}

int Check(const Options& o, const std::vector<fs::path>& modules) {
  int status = 0;
  std::set<fs::path> checked;
  for (const fs::path& module : modules) {
    checked.insert(GoldenPathFor(o.golden, module));
    std::vector<std::string> differences;
    std::string error;
    if (!CheckModule(module, o.golden, kDifferencesShown, &differences, &error)) {
      std::fprintf(stderr, "goldentrace: %s: %s\n", module.filename().c_str(), error.c_str());
      status = 1;
      continue;
    }
    if (differences.empty()) {
      std::printf("%s: as its golden trace\n", module.filename().c_str());
      continue;
    }
    status = 1;
    for (const std::string& line : differences)
      std::printf("%s: %s\n", module.filename().c_str(), line.c_str());
  }
  for (const fs::path& golden : ListGoldens(o.golden)) {
    if (checked.count(golden) != 0) continue;
    std::printf("%s: no module of this name in %s\n", golden.c_str(), o.modules.c_str());
    status = 1;
  }
  if (status != 0)
    std::printf("goldentrace: differences; if the change is meant, run goldentrace --rebaseline\n");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  qex::host::MakeStandardDescriptorsValid("goldentrace");
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "goldentrace: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    PrintUsage();
    return 0;
  }
  std::vector<fs::path> modules;
  if (!ListModules(options.modules, &modules, &error)) {
    std::fprintf(stderr, "goldentrace: %s\n", error.c_str());
    return 1;
  }
  if (modules.empty()) {
    std::fprintf(stderr, "goldentrace: no .mod files in '%s'\n", options.modules.c_str());
    return 1;
  }
  return options.rebaseline ? Rebaseline(options, modules) : Check(options, modules);
}
