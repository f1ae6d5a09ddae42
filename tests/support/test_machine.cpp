/*
 * Gives tests their surroundings: scratch directories, a PC on a virtual clock, child processes
 * and test files. A machine keeps its data in a scratch directory it owns and stays attached to
 * the platform operations from its constructor to its destructor. Both process runners fork
 * through one helper that sends the child's output to two files, wait for the child, and read the
 * files back before the scratch directory goes.
 */
#include "support/test_machine.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

namespace qex::test {

TemporaryDirectory::TemporaryDirectory() {
  // The process id keeps parallel test programs apart, the counter the directories of one program:
  // process 4711's second is qex-test-4711-1.
  static std::atomic<int> counter{0};
  path_ = std::filesystem::temp_directory_path() /
          ("qex-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  // Process ids come round again, so whatever an earlier process left under this name is cleared
  // first.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TemporaryDirectory::~TemporaryDirectory() {
  // The error_code form does not throw when the removal fails, which in a destructor would end the
  // program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TemporaryDirectory::Write(const std::string& name,
                               const std::vector<std::uint8_t>& bytes) const {
  std::ofstream out(path_ / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

TestMachine::TestMachine(machine::PcConfig config) {
  config.dataDirectory = data_.Path();
  // textScreen_ is set only for a stream opened here, so a stream the test gives stays the test's
  // to close.
  if (config.consoleOut == stdout) config.consoleOut = textScreen_ = std::tmpfile();
  pc_ = std::make_unique<machine::Pc>(clock_, config);
  AttachMachine(pc_.get());
}

TestMachine::~TestMachine() {
  // Detached before it is freed, so the platform operations are not left with a dangling machine;
  // the stream it was given closes last.
  AttachMachine(nullptr);
  pc_.reset();
  if (textScreen_ != nullptr) std::fclose(textScreen_);
}

namespace {

// The child never returns from here: it becomes the program or leaves by _exit, which skips the
// exit handlers and buffered output copied from the parent. Status 126 means the working directory
// failed, 127 the exec.
pid_t StartProcess(const std::vector<std::string>& command, const ProcessSetting& setting,
                   const std::filesystem::path& outPath, const std::filesystem::path& errPath) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!setting.workingDirectory.empty() && chdir(setting.workingDirectory.c_str()) != 0)
      _exit(126);
    for (const std::string& name : setting.unset) unsetenv(name.c_str());
    std::freopen(outPath.c_str(), "w", stdout);
    std::freopen(errPath.c_str(), "w", stderr);
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

}  // namespace

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Names(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Waits without a time limit. A program ended by a signal gives -1 here, not 128 + N as in
// InterruptProcess.
ProcessResult RunProcess(const std::vector<std::string>& command, const ProcessSetting& setting) {
  ProcessResult result;
  TemporaryDirectory scratch;
  const auto outPath = scratch.Path() / "out";
  const auto errPath = scratch.Path() / "err";
  const pid_t pid = StartProcess(command, setting, outPath, errPath);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = Slurp(outPath);
  result.err = Slurp(errPath);
  return result;
}

ProcessResult InterruptProcess(const std::vector<std::string>& command, int signal,
                               const std::function<bool()>& ready) {
  using namespace std::chrono_literals;
  ProcessResult result;
  TemporaryDirectory scratch;
  const auto outPath = scratch.Path() / "out";
  const auto errPath = scratch.Path() / "err";
  const pid_t pid = StartProcess(command, {}, outPath, errPath);
  int status = 0;
  bool exited = false;
  auto poll = [&](std::chrono::milliseconds limit, const std::function<bool()>& until) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!exited && !until() && std::chrono::steady_clock::now() < end) {
      exited = waitpid(pid, &status, WNOHANG) == pid;
      if (!exited) std::this_thread::sleep_for(10ms);
    }
  };
  poll(60s, ready);
  // Once the child is reaped its id may pass to another process, so no signal is sent after an
  // exit seen while waiting.
  if (!exited) {
    kill(pid, signal);
    poll(10s, [] { return false; });
  }
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    result.exitCode = -1;
  } else {
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  result.out = Slurp(outPath);
  result.err = Slurp(errPath);
  return result;
}

std::uintmax_t TemporarySize(const std::filesystem::path& output) {
  std::error_code ec;
  const std::string prefix = output.filename().string() + ".part-";
  for (const auto& e : std::filesystem::directory_iterator(output.parent_path(), ec))
    if (e.path().filename().string().rfind(prefix, 0) == 0) {
      // The writer may rename or remove the file after it was listed; the failed size query then
      // counts as 0.
      const std::uintmax_t size = std::filesystem::file_size(e.path(), ec);
      return ec ? 0 : size;
    }
  return 0;
}

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace qex::test

#include "pictures/qim.h"

namespace qex::test {
std::vector<std::uint8_t> SolidQimFile(std::uint8_t colour, std::uint8_t seed) {
  std::vector<std::uint8_t> file(kQimSignature, kQimSignature + 32);
  for (int i = 0; i < 256; ++i) {
    file.push_back(static_cast<std::uint8_t>(i & 63));
    file.push_back(static_cast<std::uint8_t>(seed & 63));
    file.push_back(static_cast<std::uint8_t>((63 - i) & 63));
  }
  // The 64,000 pixels go out in runs of at most 255, the most a count byte holds: 250 runs of 255
  // and one of 250.
  int left = 64'000;
  while (left > 0) {
    const int n = left > 255 ? 255 : left;
    file.insert(file.end(), {kQimEscape, static_cast<std::uint8_t>(n), colour});
    left -= n;
  }
  return file;
}
}  // namespace qex::test

namespace qex::test {
bool HaveTestdata() {
  std::error_code ec;
  return std::string_view(QEX_TESTDATA_DIR).size() > 0 &&
         std::filesystem::is_directory(std::filesystem::path(QEX_TESTDATA_DIR) / "mods", ec);
}
}  // namespace qex::test
