// The desktop front end as a user meets it, in a real X server (Xvfb): the window and its
// picture, the run it plays (the headless run's, frame for frame and sample for sample, also on
// a busy host), pausing and seeking, a key press in the credits scene, and the ways a run ends.
// Key presses are real X input (the XTest extension), screenshots are the X server's own pixels
// of the window; the sound is what SDL's disk driver wrote, block by block as a device takes it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "driver/intro.h"
#include "host/files/png_file.h"
#include "support/test_machine.h"

#if defined(QEX_HAVE_DESKTOP) && defined(QEX_TEST_HAVE_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "host/desktop/sound_ring.h"
#include "host/headless/frame_outputs.h"
#include "host/recording/frame_scaler.h"
#include "machine/audio.h"

extern char** environ;

namespace qex {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string StartupText() {
  std::string text;
  for (std::string_view line : kStartupLines) text += std::string(line) + "\n";
  return text;
}

std::string ClosingText() {
  std::string text;
  for (std::string_view line : kClosingNote) text += std::string(line) + "\n";
  return text;
}

using test::Slurp;

// The environment with these variables set (NAME=value) and the named ones removed.
std::vector<std::string> Environment(const std::vector<std::string>& set,
                                     const std::vector<std::string>& remove) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const std::string& s : set) drop |= s.substr(0, s.find('=')) == name;
    for (const std::string& r : remove) drop |= r == name;
    if (!drop) env.push_back(entry);
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

// A program started in the background: its standard output and error go to files, or its
// standard output to a pseudo-terminal that is its controlling terminal.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool terminal,
        const std::filesystem::path& directory = {}) {
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string out = (scratch_.Path() / "out").string();
    const std::string err = (scratch_.Path() / "err").string();
    pid_ = terminal ? forkpty(&master_, nullptr, nullptr, nullptr) : fork();
    if (pid_ == 0) {
      if (!terminal) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, STDOUT_FILENO);
      }
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(e, STDERR_FILENO);
      if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    if (master_ >= 0) fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Running() {
    Poll();
    return !exited_;
  }
  // Waits for the exit; false when the program is still running after the timeout.
  bool WaitExit(std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    while (Running() && Clock::now() < until) std::this_thread::sleep_for(10ms);
    return !Running();
  }
  int ExitCode() const { return code_; }
  // Types a character on the terminal, as the keyboard would.
  void Type(char c) { ASSERT_EQ(write(master_, &c, 1), 1); }
  std::string Out() {
    Poll();
    return master_ >= 0 ? terminalOut_ : Slurp(scratch_.Path() / "out");
  }
  std::string Err() const { return Slurp(scratch_.Path() / "err"); }

 private:
  void Poll() {
    if (master_ >= 0) {
      char buffer[4096];
      for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;)
        terminalOut_.append(buffer, static_cast<std::size_t>(n));
    }
    if (exited_) return;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      Poll();  // what the terminal still holds
    }
  }

  test::TemporaryDirectory scratch_;
  pid_t pid_ = -1;
  int master_ = -1;
  bool exited_ = false;
  int code_ = -1;
  std::string terminalOut_;
};

// An X server of its own on a display number it picks itself, 1024 x 768 in true colour.
class Xvfb {
 public:
  // False with the reason when there is none to start.
  bool Start(std::string* why) {
    const char* const candidates[] = {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"};
    const char* binary = nullptr;
    for (const char* c : candidates)
      if (access(c, X_OK) == 0) binary = c;
    if (binary == nullptr) {
      *why = "Xvfb is not installed (Debian package xvfb)";
      return false;
    }
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      const std::string fd = std::to_string(fds[1]);
      execl(binary, binary, "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
            "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // Xvfb writes its display number once it accepts connections.
    pollfd p{fds[0], POLLIN, 0};
    std::string number;
    while (poll(&p, 1, 10'000) > 0) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) {
      *why = "Xvfb did not start";
      return false;
    }
    display_ = ":" + number;
    return true;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

struct Screenshot {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;  // 0xRRGGBB
  std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y * width + x)]; }
  bool Every(int x0, int y0, int x1, int y1, std::uint32_t colour) const {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (At(x, y) != colour) return false;
    return true;
  }
  bool Contains(std::uint32_t colour) const {
    return std::find(rgb.begin(), rgb.end(), colour) != rgb.end();
  }
};

std::uint32_t Rgb(std::uint8_t r6, std::uint8_t g6, std::uint8_t b6) {
  return std::uint32_t{host::WidenSixBits(r6)} << 16 | std::uint32_t{host::WidenSixBits(g6)} << 8 |
         host::WidenSixBits(b6);
}

// A credits picture whose 45 band rows are all colour 200, which nothing else on the way shows.
constexpr std::uint8_t kBandIndex = 200;
const std::uint32_t kBandColour = Rgb(63, 0, 31);

std::vector<std::uint8_t> BandScxFile() {
  std::vector<std::uint8_t> file(10, 0);
  for (int i = 0; i < 256; ++i) {
    const bool band = i == kBandIndex, white = i == 15;
    file.push_back(band || white ? 63 : 0);
    file.push_back(white ? 63 : 0);
    file.push_back(band ? 31 : white ? 63 : 0);
  }
  file.insert(file.end(), 45 * 159, kBandIndex);
  return file;
}

// The test's view of the X server: the intro's window, its pixels, and input.
class XClient {
 public:
  explicit XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    // A window that goes away between two requests is not an error for the test.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  }
  ~XClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool Connected() const { return display_ != nullptr; }

  // The intro's window while it is on screen, or 0.
  ::Window ShownIntroWindow() {
    ::Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (XQueryTree(display_, root, &root, &parent, &children, &count) == 0) return 0;
    for (unsigned i = 0; i < count; ++i) {
      char* name = nullptr;
      if (XFetchName(display_, children[i], &name) != 0 && name != nullptr) {
        XWindowAttributes a{};
        // "qexintro", or "qexintro - paused ..." while paused.
        if (std::strncmp(name, "qexintro", 8) == 0 &&
            XGetWindowAttributes(display_, children[i], &a) != 0 && a.map_state == IsViewable)
          found = children[i];
        XFree(name);
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  // The window's title ("qexintro", or the paused one).
  std::string Title(::Window window) {
    char* name = nullptr;
    if (window == 0 || XFetchName(display_, window, &name) == 0 || name == nullptr) return "";
    const std::string title = name;
    XFree(name);
    return title;
  }

  // Gives the window the keyboard focus; true once the server has it there.
  bool Focus(::Window window) {
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus == window;
  }

  Screenshot Capture(::Window window) {
    Screenshot shot;
    XWindowAttributes a{};
    if (window == 0 || XGetWindowAttributes(display_, window, &a) == 0) return shot;
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (image == nullptr) return shot;
    shot.width = a.width;
    shot.height = a.height;
    shot.rgb.resize(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height));
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x)
        shot.rgb[static_cast<std::size_t>(y * a.width + x)] =
            static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return shot;
  }

  // Keys pressed in order and released in reverse on the server's keyboard (one key, or a
  // chord such as Alt+Enter), with the window holding the focus.
  void PressKeys(::Window window, std::initializer_list<KeySym> keys) {
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    std::vector<KeyCode> codes;
    for (KeySym key : keys) codes.push_back(XKeysymToKeycode(display_, key));
    for (KeyCode code : codes) XTestFakeKeyEvent(display_, code, True, 0);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
      XTestFakeKeyEvent(display_, *it, False, 0);
    XSync(display_, False);
  }

  // (XGetImage needs the whole window on the screen.)
  void MoveResize(::Window window, int x, int y, unsigned width, unsigned height) {
    XMoveResizeWindow(display_, window, x, y, width, height);
    XSync(display_, False);
  }

  // The window's class as "instance/class" (WM_CLASS), by which a dock matches it to the
  // desktop entry's StartupWMClass.
  std::string Class(::Window window) {
    XClassHint hint{};
    if (XGetClassHint(display_, window, &hint) == 0) return "";
    const std::string both = std::string(hint.res_name) + "/" + hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return both;
  }

  // The first icon the window sets (_NET_WM_ICON) as "W x H", or "" without one.
  std::string IconSize(::Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_ICON", False), 0, 2,
                           False, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success)
      return "";
    std::string size;
    if (format == 32 && count == 2) {
      const auto* words = reinterpret_cast<const long*>(data);  // Xlib: 32-bit items as longs
      size = std::to_string(words[0]) + " x " + std::to_string(words[1]);
    }
    if (data != nullptr) XFree(data);
    return size;
  }

  // What a window manager sends when the user clicks the window's close button.
  void RequestClose(::Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
  }

 private:
  ::Display* display_;
};

// Polls until the condition holds, the program ends, or the time is up.
bool WaitFor(Child& child, std::chrono::milliseconds timeout, const std::function<bool()>& holds,
             std::chrono::milliseconds step = 50ms) {
  const auto until = Clock::now() + timeout;
  for (;;) {
    if (holds()) return true;
    if (!child.Running() || Clock::now() >= until) return false;
    std::this_thread::sleep_for(step);
  }
}

// A screenshot of the window's F12 key: its two files and the retrace in their name,
// qexintro-YYYYMMDD-HHMMSS-RRRRRR[-N].png and ...-scaled.png.
struct Shot {
  std::filesystem::path picture, scaled;
  std::uint64_t retrace = 0;
};

// Waits for a shot in the directory that is not among `seen` (both of its files there), and adds
// it to them.
bool WaitForNewShot(Child& child, const std::filesystem::path& directory,
                    std::set<std::filesystem::path>& seen, Shot* shot) {
  return WaitFor(
      child, 60s,
      [&] {
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
          const std::string name = entry.path().filename().string();
          if (name.rfind("qexintro-", 0) != 0 || name.size() < 35 ||
              seen.count(entry.path()) != 0 || name.find("-scaled") != std::string::npos ||
              !name.ends_with(".png"))
            continue;
          std::filesystem::path scaled = entry.path();
          scaled.replace_filename(name.substr(0, name.size() - 4) + "-scaled.png");
          if (!std::filesystem::exists(scaled)) continue;
          seen.insert(entry.path());
          *shot = {entry.path(), scaled, std::stoull(name.substr(25, 6))};
          return true;
        }
        return false;
      },
      20ms);
}

// The size in a PNG file's header.
std::pair<int, int> PngSize(const std::filesystem::path& path) {
  const std::string bytes = Slurp(path);
  if (bytes.size() < 24) return {0, 0};
  auto be32 = [&](std::size_t at) {
    return static_cast<int>(static_cast<std::uint8_t>(bytes[at]) << 24 |
                            static_cast<std::uint8_t>(bytes[at + 1]) << 16 |
                            static_cast<std::uint8_t>(bytes[at + 2]) << 8 |
                            static_cast<std::uint8_t>(bytes[at + 3]));
  };
  return {be32(16), be32(20)};
}

// A true-colour PNG's pixels as 0xRRGGBB (libpng's simplified reader), empty when unreadable.
std::vector<std::uint32_t> ReadRgbPng(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) return {};
  std::vector<std::uint32_t> rgb(bytes.size() / 3);
  for (std::size_t i = 0; i < rgb.size(); ++i)
    rgb[i] =
        std::uint32_t{bytes[3 * i]} << 16 | std::uint32_t{bytes[3 * i + 1]} << 8 | bytes[3 * i + 2];
  return rgb;
}

// Under AddressSanitizer: the X11, D-Bus and OpenGL libraries that SDL loads and unloads at run
// time leave allocations the leak checker cannot attribute once they are gone, so the desktop
// runs are checked for memory errors only; the headless runs check our code for leaks.
std::string WithoutLeakCheck() {
  const char* options = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (options != nullptr ? std::string(options) + ":" : "") +
         "detect_leaks=0";
}

class DesktopRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!xvfb_.Start(&why)) GTEST_SKIP() << why;
    x_ = std::make_unique<XClient>(xvfb_.Display());
    if (!x_->Connected()) GTEST_SKIP() << "cannot connect to Xvfb on " << xvfb_.Display();
    data_.Write("qex.qim", test::SolidQimFile(11, 1));
    data_.Write("present.qim", test::SolidQimFile(22, 2));
    data_.Write("intro2.qim", test::SolidQimFile(33, 3));
    data_.Write("credits.scx", BandScxFile());
  }

  // The intro on the test's X server with SDL's silent audio driver. SDL draws with its software
  // renderer unless `defaultRenderer`: on a server without a GPU its OpenGL renderer runs on the
  // processor and would take several cores.
  // With `music`, the card plays one of the shared test modules as intro.dat (a run without the
  // shared files has no music): the audio thread then runs the player and the card model.
  // `env` adds variables or replaces the ones set here; `directory` is its working directory.
  std::unique_ptr<Child> StartIntro(bool defaultRenderer, bool terminal = false, bool music = false,
                                    std::vector<std::string> extra = {},
                                    const std::vector<std::string>& env = {},
                                    const std::filesystem::path& directory = {}) {
    std::vector<std::string> set = {"DISPLAY=" + xvfb_.Display(), "SDL_VIDEODRIVER=x11",
                                    "SDL_AUDIODRIVER=dummy", WithoutLeakCheck()};
    for (const std::string& e : env) {
      std::erase_if(set, [&](const std::string& s) {
        return s.substr(0, s.find('=')) == e.substr(0, e.find('='));
      });
      set.push_back(e);
    }
    if (!defaultRenderer) {
      set.push_back("SDL_RENDER_DRIVER=software");
      set.push_back("SDL_FRAMEBUFFER_ACCELERATION=0");
    }
    std::vector<std::string> argv = {QEX_INTRO_BINARY, "--data", data_.Path().string()};
    const std::filesystem::path module =
        std::filesystem::path(QEX_TESTDATA_DIR) / "mods" / "high-score.mod";
    std::error_code ec;
    if (!music ||
        !std::filesystem::copy_file(module, data_.Path() / "intro.dat",
                                    std::filesystem::copy_options::overwrite_existing, ec))
      argv.push_back("--no-card");
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<Child>(
        argv,
        Environment(set, {"WAYLAND_DISPLAY", "SDL_RENDER_DRIVER", "SDL_FRAMEBUFFER_ACCELERATION"}),
        terminal, directory);
  }

  // Waits for the window and for a picture in it (the first, unless a loaded host is slow to
  // look); returns the window.
  ::Window WaitForPicture(Child& intro) {
    ::Window window = 0;
    EXPECT_TRUE(WaitFor(intro, 60s, [&] { return (window = x_->ShownIntroWindow()) != 0; }))
        << intro.Err();
    EXPECT_TRUE(WaitFor(intro, 60s, [&] {
      const Screenshot s = x_->Capture(window);
      return s.width > 0 && !s.Every(0, 0, s.width, s.height, 0);
    })) << "no picture showed";
    // The focus is the window's before any key is typed, and its own events have come in: a
    // key typed while the window takes the focus can be lost.
    EXPECT_TRUE(WaitFor(intro, 60s, [&] { return x_->Focus(window); })) << "no focus";
    return window;
  }

  Xvfb xvfb_;
  std::unique_ptr<XClient> x_;
  test::TemporaryDirectory data_;
};

// A run's sound: 16-bit stereo frames, each as one word.
using Sound = std::vector<std::uint32_t>;

Sound SoundOf(const std::string& bytes) {
  Sound frames(bytes.size() / 4);
  std::memcpy(frames.data(), bytes.data(), frames.size() * 4);
  return frames;
}

bool Silent(const Sound& sound, std::size_t from, std::size_t to) {
  return std::all_of(sound.begin() + static_cast<std::ptrdiff_t>(std::min(from, sound.size())),
                     sound.begin() + static_cast<std::ptrdiff_t>(std::min(to, sound.size())),
                     [](std::uint32_t f) { return f == 0; });
}

std::size_t FirstSound(const Sound& sound, std::size_t from = 0) {
  while (from < sound.size() && sound[from] == 0) ++from;
  return from;
}

// How many frames a[i...] and b[j...] have in common.
std::size_t CommonLength(const Sound& a, std::size_t i, const Sound& b, std::size_t j) {
  std::size_t n = 0;
  while (i + n < a.size() && j + n < b.size() && a[i + n] == b[j + n]) ++n;
  return n;
}

// Where `part` first lies in `sound` from `from` on (sound.size() when nowhere).
std::size_t Find(const Sound& sound, std::size_t from, const Sound& part) {
  const auto at = std::search(sound.begin() + static_cast<std::ptrdiff_t>(from), sound.end(),
                              part.begin(), part.end());
  return static_cast<std::size_t>(at - sound.begin());
}

// The frames the device played are the run's from their start on: the device's own silence
// before them (it plays silence until the run's sound comes), then the run's, frame for frame.
// Returns where the run's first frame lies in what the device played.
std::size_t StreamStart(const Sound& device, const Sound& run) {
  const std::size_t a = FirstSound(device), b = FirstSound(run);
  EXPECT_GE(a, b) << "the device played sound before the run made any";
  return a >= b ? a - b : 0;
}

// The run's sound from output frame `first` on as a seek's target plays it: the first
// host::kSeekFadeFrames frames rise from silence, as the window fades them in.
Sound FadedInFrom(const Sound& run, std::size_t first, std::size_t length) {
  Sound faded;
  const auto span = static_cast<std::int32_t>(host::kSeekFadeFrames);
  for (std::size_t i = 0; i < length && first + i < run.size(); ++i) {
    std::uint32_t f = run[first + i];
    if (i < host::kSeekFadeFrames) {
      const auto gain = static_cast<std::int32_t>(i);
      const auto left = static_cast<std::int16_t>(f & 0xFFFF);
      const auto right = static_cast<std::int16_t>(f >> 16);
      f = static_cast<std::uint16_t>(static_cast<std::int16_t>(left * gain / span)) |
          std::uint32_t{static_cast<std::uint16_t>(static_cast<std::int16_t>(right * gain / span))}
              << 16;
    }
    faded.push_back(f);
  }
  return faded;
}

// The first output frame at or after retrace k: where the sound of a seek to retrace k begins.
std::size_t FirstFrameOfRetrace(std::uint64_t k) {
  return static_cast<std::size_t>(machine::OutputFramesBefore(machine::RetraceInstant(k)));
}

// Every core this process may run on kept busy for as long as it lives.
class BusyCores {
 public:
  BusyCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
    for (int i = 0; i < cores; ++i)
      spinners_.emplace_back([this] {
        std::uint64_t n = 0;
        while (!stop_.load(std::memory_order_relaxed)) ++n;
        sink_.fetch_add(n);
      });
  }
  ~BusyCores() {
    stop_ = true;
    for (std::thread& t : spinners_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sink_{0};
  std::vector<std::thread> spinners_;
};

// The line a run without --seed or --key-at ends with.
struct ReplayOptions {
  std::string seed, keyAt;
};
std::optional<ReplayOptions> ReplayLine(const std::string& err) {
  static const std::regex line(
      "intro: this run again: intro --seed ([0-9]+)( --key-at ([0-9]+))?\n");
  std::smatch m;
  if (!std::regex_search(err, m, line)) return std::nullopt;
  return ReplayOptions{m[1], m[3]};
}

TEST_F(DesktopRunTest, UnderLoadTheWindowPlaysTheHeadlessRunFrameForFrame) {
  QEX_SKIP_WITHOUT_TESTDATA();
  // Every core busy while the window runs: its sound and frames are still the headless run's.
  const test::TemporaryDirectory shots, sound, dumps;
  const std::filesystem::path raw = sound.Path() / "run.raw";
  const std::vector<std::string> script = {"--seed", "5", "--key-at", "2500"};
  Shot shot;
  std::string out, err;
  {
    const BusyCores busy;
    auto intro =
        StartIntro(false, false, /*music=*/true, script,
                   {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw.string()}, shots.Path());
    const ::Window window = WaitForPicture(*intro);
    ASSERT_NE(window, 0u);
    std::this_thread::sleep_for(2s);
    std::set<std::filesystem::path> seen;
    x_->PressKeys(window, {XK_F12});
    ASSERT_TRUE(WaitForNewShot(*intro, shots.Path(), seen, &shot)) << intro->Err();
    x_->PressKeys(window, {XK_Escape});
    ASSERT_TRUE(intro->WaitExit(60s));
    EXPECT_EQ(intro->ExitCode(), 0);
    out = intro->Out();
    err = intro->Err();
  }
  EXPECT_EQ(out, StartupText());
  EXPECT_EQ(ReplayLine(err), std::nullopt) << "the run was given its seed and key";

  std::vector<std::string> headless = {QEX_INTRO_BINARY, "--headless",
                                       "--data",         data_.Path().string(),
                                       "--wav",          (sound.Path() / "run.wav").string(),
                                       "--dump-frames",  std::to_string(shot.retrace),
                                       "--dump-dir",     dumps.Path().string()};
  headless.insert(headless.end(), script.begin(), script.end());
  const test::ProcessResult reference = test::RunProcess(headless);
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  EXPECT_TRUE(Slurp(shot.picture) == Slurp(host::FrameDumpPath(dumps.Path(), shot.retrace)))
      << "the screenshot is not the frame of retrace " << shot.retrace;

  // The device played the run's sound from its first frame without a gap, up to the end.
  const Sound played = SoundOf(Slurp(raw));
  const Sound run = SoundOf(Slurp(sound.Path() / "run.wav").substr(44));
  const std::size_t start = StreamStart(played, run);
  const std::size_t same = CommonLength(played, start, run, 0);
  EXPECT_GE(same, FirstFrameOfRetrace(shot.retrace)) << "the sound departs from the run's";
  EXPECT_TRUE(Silent(played, start + same, played.size())) << "the sound departs from the run's";
}

TEST_F(DesktopRunTest, ALiveRunSaysHowToReplayItAndTheReplayIsTheRunAsPlayed) {
  QEX_SKIP_WITHOUT_TESTDATA();
  // A run as a user plays it: no --seed, no --key-at. Right three times jumps 30 s on, to the
  // last frames before the credits; a key there ends the run.
  const test::TemporaryDirectory sound;
  const std::filesystem::path raw = sound.Path() / "run.raw";
  auto intro = StartIntro(false, false, /*music=*/true, {},
                          {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw.string()});
  const ::Window window = WaitForPicture(*intro);
  ASSERT_NE(window, 0u);
  // The default size on a 1024 x 768 screen is three times 320 x 240.
  const Screenshot first = x_->Capture(window);
  EXPECT_EQ(first.width, 960);
  EXPECT_EQ(first.height, 720);
  // The class of qexintro.desktop's StartupWMClass, and the entry's icon.
  EXPECT_EQ(x_->Class(window), "qexintro/qexintro");
  EXPECT_EQ(x_->IconSize(window), "64 x 64");

  // A key typed while paused does not reach the intro (it would end the credits at once).
  // Each key's effect is waited for: the window's title says whether it is paused.
  const std::string pausedTitle = "qexintro - paused (P goes on)";
  x_->PressKeys(window, {XK_p});
  ASSERT_TRUE(WaitFor(*intro, 60s, [&] { return x_->Title(window) == pausedTitle; }))
      << "P did not pause; " << intro->Err();
  x_->PressKeys(window, {XK_space});
  x_->PressKeys(window, {XK_p});
  ASSERT_TRUE(WaitFor(*intro, 60s, [&] { return x_->Title(window) == "qexintro"; }))
      << "P did not end the pause; " << intro->Err();

  for (int i = 0; i < 3; ++i) x_->PressKeys(window, {XK_Right});
  // The credits scene is the only one that shows the band's colour.
  ASSERT_TRUE(WaitFor(
      *intro, 60s, [&] { return x_->Capture(window).Contains(kBandColour); }, 100ms))
      << "the credits scene never showed; running " << intro->Running() << ", exit "
      << intro->ExitCode() << ", " << intro->Err() << ", out " << intro->Out();

  // Shift alone puts no keystroke into the BIOS buffer, and Alt+Enter and F11 are the window's
  // own (full screen, which a server without a window manager does not grant): the scene runs on.
  x_->PressKeys(window, {XK_Shift_L});
  x_->PressKeys(window, {XK_Alt_L, XK_Return});
  x_->PressKeys(window, {XK_F11});
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(intro->Running()) << "a key typed while paused, or Shift, F11, Alt+Enter, ended "
                                   "the credits";
  EXPECT_TRUE(x_->Capture(window).Contains(kBandColour));

  x_->PressKeys(window, {XK_space});
  ASSERT_TRUE(intro->WaitExit(60s)) << "a key in the credits did not end the run";
  EXPECT_EQ(intro->ExitCode(), 0);
  EXPECT_EQ(intro->Out(), StartupText() + ClosingText()) << "a seek wrote the start-up text again";
  const std::string err = intro->Err();
  const std::optional<ReplayOptions> replay = ReplayLine(err);
  ASSERT_TRUE(replay && !replay->keyAt.empty()) << err;

  // The run those options give is the one played: its sound from the start up to the seek, and
  // from the seek's target to its end.
  const test::ProcessResult reference = test::RunProcess(
      {QEX_INTRO_BINARY, "--headless", "--data", data_.Path().string(), "--seed", replay->seed,
       "--key-at", replay->keyAt, "--wav", (sound.Path() / "run.wav").string()});
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  const Sound played = SoundOf(Slurp(raw));
  const Sound run = SoundOf(Slurp(sound.Path() / "run.wav").substr(44));
  const std::size_t start = StreamStart(played, run);
  EXPECT_GT(CommonLength(played, start, run, 0), 0u);
  // From the end back: the run's last frames, back to the seek's fade-in.
  std::size_t playedEnd = played.size(), runEnd = run.size();
  while (playedEnd > 0 && played[playedEnd - 1] == 0) --playedEnd;
  while (runEnd > 0 && run[runEnd - 1] == 0) --runEnd;
  std::size_t same = 0;
  while (same < playedEnd && same < runEnd &&
         played[playedEnd - 1 - same] == run[runEnd - 1 - same])
    ++same;
  ASSERT_GT(same, 44'100u / 2) << "the end of the sound is not the run's";
  // The matching part begins within the fade-in of a seek to a retrace after 30 s of the run.
  const std::size_t resumedAt = runEnd - same;
  std::uint64_t k = 2100;
  while (FirstFrameOfRetrace(k + 1) <= resumedAt) ++k;
  EXPECT_LE(resumedAt - FirstFrameOfRetrace(k), host::kSeekFadeFrames) << resumedAt;
  EXPECT_LT(k, 2100u + 350u) << "not 30 s on from the first picture";
}

TEST_F(DesktopRunTest, WindowLetterboxesWhenResizedAndClosingItEndsTheRunAtOnce) {
  auto intro = StartIntro(true, false, false, {"--seed", "0"});
  const ::Window window = WaitForPicture(*intro);
  ASSERT_NE(window, 0u);

  // Wider than 4:3: the picture stays 4:3 in the middle, with black bars beside it.
  x_->MoveResize(window, 0, 0, 1000, 700);
  EXPECT_TRUE(WaitFor(*intro, 60s, [&] {
    const Screenshot s = x_->Capture(window);
    return s.width == 1000 && s.Every(0, 0, 33, 700, 0) && s.Every(966, 0, 1000, 700, 0) &&
           s.Every(33, 0, 966, 700, s.At(500, 350)) && s.At(500, 350) != 0;
  })) << "no letterboxing after the resize";

  x_->RequestClose(window);
  ASSERT_TRUE(intro->WaitExit(60s)) << "closing the window did not end the run";
  EXPECT_EQ(intro->ExitCode(), 0);
  EXPECT_EQ(intro->Out(), StartupText());
  EXPECT_EQ(intro->Err(), "intro: this run again: intro --seed 0\n");
}

TEST_F(DesktopRunTest, CtrlCInTheTerminalEndsTheRunAndRestoresTheTerminal) {
  auto intro = StartIntro(false, /*terminal=*/true, false, {"--seed", "0"});
  ASSERT_NE(WaitForPicture(*intro), 0u);
  intro->Type('\x03');  // the terminal turns it into SIGINT for the program
  ASSERT_TRUE(intro->WaitExit(60s)) << "Ctrl+C did not end the run";
  EXPECT_EQ(intro->ExitCode(), 0);
  const std::string out = intro->Out();
  EXPECT_NE(out.find(std::string(kStartupLines[6])), std::string::npos) << out;
  EXPECT_EQ(out.find(std::string(kClosingNote[0])), std::string::npos) << out;
  // The text was coloured; the last thing written gives the terminal its own colours back.
  EXPECT_NE(out.find("\x1b[97m"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.rfind('\x1b')), "\x1b[0m") << out;
  EXPECT_EQ(intro->Err(), "intro: this run again: intro --seed 0\n");
}

TEST_F(DesktopRunTest, HeadlessOutputsAreRefusedWhereThereIsADisplay) {
  // The window shows and plays the run itself; a WAV file or a recording asked for here would
  // silently not be made.
  const test::TemporaryDirectory out;
  auto intro = StartIntro(false, false, false, {"--wav", (out.Path() / "a.wav").string()});
  ASSERT_TRUE(intro->WaitExit(60s));
  EXPECT_EQ(intro->ExitCode(), 2);
  EXPECT_EQ(intro->Out(), "");
  EXPECT_EQ(intro->Err(), "intro: --wav works only with --headless\n");
  EXPECT_TRUE(std::filesystem::is_empty(out.Path()));
}

TEST_F(DesktopRunTest, NoDataFilesAtAllIsRefusedBeforeAWindowOpens) {
  // As headless: one line naming where it looked, exit code 2, not even the start-up text.
  const test::TemporaryDirectory empty;
  Child intro({QEX_INTRO_BINARY, "--data", empty.Path().string()},
              Environment({"DISPLAY=" + xvfb_.Display(), "SDL_VIDEODRIVER=x11",
                           "SDL_AUDIODRIVER=dummy", WithoutLeakCheck()},
                          {"WAYLAND_DISPLAY"}),
              false);
  ASSERT_TRUE(intro.WaitExit(60s));
  EXPECT_EQ(intro.ExitCode(), 2);
  EXPECT_EQ(intro.Out(), "");
  EXPECT_EQ(intro.Err(),
            "intro: none of the intro's data files (intro.dat, qex.qim, present.qim, "
            "intro2.qim, credits.scx, intro.txt, alfa.bet) is in '" +
                empty.Path().string() + "'\n");
}

TEST_F(DesktopRunTest, NoAudioDeviceIsOneLineOfNoticeEvenWhereAlsaHasItsOwnSay) {
  // ALSA asked for a card that is not there: its library reports each failed lookup on standard
  // error by itself. The user is told once, in our words. (Without intro.dat the run ends after
  // the start-up text; the device is asked for before that.)
  const test::TemporaryDirectory alsa;
  const std::string config = "pcm.!default { type hw card qexnosuchcard }\n";
  alsa.Write("asound.conf", std::vector<std::uint8_t>(config.begin(), config.end()));
  Child intro(
      {QEX_INTRO_BINARY, "--data", data_.Path().string(), "--seed", "0", "--key-at", "0"},
      Environment({"DISPLAY=" + xvfb_.Display(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=alsa",
                   "ALSA_CONFIG_PATH=" + (alsa.Path() / "asound.conf").string(),
                   "SDL_RENDER_DRIVER=software", WithoutLeakCheck()},
                  {"WAYLAND_DISPLAY"}),
      false);
  ASSERT_TRUE(intro.WaitExit(60s));
  EXPECT_EQ(intro.ExitCode(), 0);
  EXPECT_EQ(intro.Out(), StartupText());
  const std::string err = intro.Err();
  EXPECT_EQ(err.rfind("intro: no audio device (", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST_F(DesktopRunTest, EscQuitsAtOnceAndIsNoKeystrokeForTheIntro) {
  // Esc in the first picture: the credits, which a keystroke would end, are a minute away.
  auto intro = StartIntro(false, false, false, {"--seed", "0"});
  const ::Window window = WaitForPicture(*intro);
  ASSERT_NE(window, 0u);
  x_->PressKeys(window, {XK_Escape});
  ASSERT_TRUE(intro->WaitExit(60s)) << "Esc did not end the run";
  EXPECT_EQ(intro->ExitCode(), 0);
  EXPECT_EQ(intro->Out(), StartupText());
  EXPECT_EQ(intro->Err(), "intro: this run again: intro --seed 0\n");
}

// The headless run of the script: its sound, and the frames of the retraces asked for dumped
// into `dumps`.
Sound HeadlessRun(const std::filesystem::path& data, const std::vector<std::string>& script,
                  const std::filesystem::path& work, const std::vector<std::uint64_t>& retraces) {
  std::vector<std::string> command = {QEX_INTRO_BINARY, "--headless", "--data",
                                      data.string(),    "--wav",      (work / "run.wav").string()};
  command.insert(command.end(), script.begin(), script.end());
  if (!retraces.empty()) {
    std::string list;
    for (const std::uint64_t k : retraces) list += (list.empty() ? "" : ",") + std::to_string(k);
    command.insert(command.end(), {"--dump-frames", list, "--dump-dir", work.string()});
  }
  const test::ProcessResult result = test::RunProcess(command);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return SoundOf(Slurp(work / "run.wav").substr(44));
}

// A screenshot's 320 x 200 file is --dump-frames' file of its retrace.
void ExpectTheDumpedFrame(const Shot& shot, const std::filesystem::path& dumps) {
  EXPECT_TRUE(Slurp(shot.picture) == Slurp(host::FrameDumpPath(dumps, shot.retrace)))
      << "not the frame of retrace " << shot.retrace;
}

// The starfield, from retrace 283 to 1048 (4 s to 15 s into the run), changes with every frame.
constexpr auto kIntoTheStarfield = 4500ms;  // after the first picture

TEST_F(DesktopRunTest, PauseHoldsPictureAndSoundAndTheRunGoesOnFromTheSameFrame) {
  QEX_SKIP_WITHOUT_TESTDATA();
  // The card plays a module; the sound goes to a file through SDL's disk driver, which asks for
  // the blocks at a device's pace.
  const test::TemporaryDirectory shots, sound, headless;
  const std::filesystem::path raw = sound.Path() / "paused.raw";
  const std::vector<std::string> script = {"--seed", "0", "--key-at", "60000"};
  auto intro =
      StartIntro(false, false, /*music=*/true, script,
                 {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw.string()}, shots.Path());
  const ::Window window = WaitForPicture(*intro);
  ASSERT_NE(window, 0u);
  std::set<std::filesystem::path> seen;
  Shot held, heldLater, resumed;
  std::this_thread::sleep_for(kIntoTheStarfield);
  // Each pause key's effect is waited for (the window's title says whether it is paused), then
  // a moment more for the frame shown at the pause to reach the screen.
  const std::string pausedTitle = "qexintro - paused (P goes on)";
  x_->PressKeys(window, {XK_p});
  ASSERT_TRUE(WaitFor(*intro, 60s, [&] { return x_->Title(window) == pausedTitle; }))
      << "P did not pause; " << intro->Err();
  std::this_thread::sleep_for(300ms);
  const Screenshot heldOnScreen = x_->Capture(window);
  x_->PressKeys(window, {XK_F12});
  ASSERT_TRUE(WaitForNewShot(*intro, shots.Path(), seen, &held)) << intro->Err();
  std::this_thread::sleep_for(1s);
  const Screenshot heldLaterOnScreen = x_->Capture(window);
  x_->PressKeys(window, {XK_F12});
  ASSERT_TRUE(WaitForNewShot(*intro, shots.Path(), seen, &heldLater)) << intro->Err();
  x_->PressKeys(window, {XK_Pause});  // the other pause key ends the pause
  ASSERT_TRUE(WaitFor(*intro, 60s, [&] { return x_->Title(window) == "qexintro"; }))
      << "Pause did not end the pause; " << intro->Err();
  std::this_thread::sleep_for(500ms);
  x_->PressKeys(window, {XK_F12});
  ASSERT_TRUE(WaitForNewShot(*intro, shots.Path(), seen, &resumed)) << intro->Err();
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(intro->Running()) << intro->Err();
  x_->PressKeys(window, {XK_Escape});
  ASSERT_TRUE(intro->WaitExit(60s));
  EXPECT_EQ(intro->ExitCode(), 0);
  EXPECT_EQ(intro->Out(), StartupText());
  // Standard error has the three screenshots' notices and nothing else but the disk driver's own
  // two lines (SDL's "CRITICAL: You are using the SDL disk i/o audio driver!").
  std::vector<std::string> notices;
  std::istringstream err(intro->Err());
  for (std::string line; std::getline(err, line);)
    if (line.rfind("CRITICAL: ", 0) != 0) notices.push_back(line);
  EXPECT_EQ(notices.size(), 3u) << intro->Err();
  for (const std::string& line : notices)
    EXPECT_EQ(line.rfind("intro: screenshot ", 0), 0u) << intro->Err();

  // The picture held: no retrace passed while paused, on the screen or in the machine.
  ASSERT_GT(held.retrace, 283u) << "not paused in the starfield";
  ASSERT_LT(held.retrace, 1040u) << "not paused in the starfield";
  EXPECT_EQ(heldLater.retrace, held.retrace);
  EXPECT_EQ(Slurp(heldLater.picture), Slurp(held.picture));
  EXPECT_EQ(heldLaterOnScreen.rgb, heldOnScreen.rgb);
  EXPECT_GT(resumed.retrace, held.retrace);
  EXPECT_NE(Slurp(resumed.picture), Slurp(held.picture));
  // Each frame is the headless run's of its retrace.
  const Sound run =
      HeadlessRun(data_.Path(), script, headless.Path(), {held.retrace, resumed.retrace});
  ExpectTheDumpedFrame(held, headless.Path());
  ExpectTheDumpedFrame(resumed, headless.Path());

  // The sound is that of the run without a pause: up to the pause the run's, then the silence
  // of the pause, then the run's again from exactly where it stopped, to the end.
  const Sound paused = SoundOf(Slurp(raw));
  const std::size_t start = StreamStart(paused, run);
  // The pause is the longest silence; the run's own silence around it is part of it.
  std::size_t silenceAt = start, silence = 0;
  for (std::size_t i = start; i < paused.size();) {
    std::size_t j = i;
    while (j < paused.size() && paused[j] == 0) ++j;
    if (j - i > silence) silenceAt = i, silence = j - i;
    i = j == i ? i + 1 : j;
  }
  const std::size_t before = silenceAt - start;  // frames of the run before the silence
  ASSERT_EQ(CommonLength(paused, start, run, 0), before) << "the sound before the pause";
  const std::size_t runSilence = FirstSound(run, before) - before;
  ASSERT_GE(silence, runSilence);
  const std::size_t goesOn =
      silenceAt + (silence - runSilence);  // where the run's frame `before` is
  const std::size_t after = CommonLength(paused, goesOn, run, before);
  EXPECT_GT(after, 44'100u / 2) << "the sound after the pause does not go on where it stopped";
  EXPECT_TRUE(Silent(paused, goesOn + after, paused.size()))
      << "the sound after the pause departs from the run's";
}

TEST_F(DesktopRunTest, TheScreenshotKeyWritesTheFrameOnScreenAndThePictureAtTheWindowsScale) {
  const test::TemporaryDirectory shots, dumps;
  auto intro = StartIntro(false, false, false, {"--seed", "0"}, {}, shots.Path());
  const ::Window window = WaitForPicture(*intro);
  ASSERT_NE(window, 0u);
  // Paused, one shot in the first pictures, then one 10 s on, in the starfield.
  std::set<std::filesystem::path> seen;
  Shot first, second;
  x_->PressKeys(window, {XK_p});
  x_->PressKeys(window, {XK_F12});
  ASSERT_TRUE(WaitForNewShot(*intro, shots.Path(), seen, &first)) << intro->Err();
  const Screenshot before = x_->Capture(window);
  x_->PressKeys(window, {XK_Right});
  ASSERT_TRUE(WaitFor(*intro, 60s, [&] { return x_->Capture(window).rgb != before.rgb; }))
      << "the seek showed nothing new";
  x_->PressKeys(window, {XK_F12});
  ASSERT_TRUE(WaitForNewShot(*intro, shots.Path(), seen, &second)) << intro->Err();
  x_->PressKeys(window, {XK_Escape});
  ASSERT_TRUE(intro->WaitExit(60s));
  EXPECT_EQ(intro->ExitCode(), 0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shots.Path()), {}), 4);
  EXPECT_EQ(second.retrace, first.retrace + 700) << "not 10 s on";

  // The terminal has one line for each, naming the files and where they are, and the line that
  // says how to see the run again.
  std::string notices;
  for (const Shot& shot : {first, second})
    notices += "intro: screenshot " + shot.picture.filename().string() + " and " +
               shot.scaled.filename().string() + " (960 x 720) in " + shots.Path().string() + "\n";
  EXPECT_EQ(intro->Err(), notices + "intro: this run again: intro --seed 0\n");

  // The 320 x 200 file is the one --dump-frames writes for that retrace.
  const test::ProcessResult headless =
      test::RunProcess({QEX_INTRO_BINARY, "--headless", "--no-card", "--data",
                        data_.Path().string(), "--seed", "0", "--key-at", "0", "--dump-frames",
                        std::to_string(first.retrace) + "," + std::to_string(second.retrace),
                        "--dump-dir", dumps.Path().string()});
  ASSERT_EQ(headless.exitCode, 0) << headless.err;
  for (const Shot& shot : {first, second}) {
    SCOPED_TRACE(shot.picture.filename().string());
    ExpectTheDumpedFrame(shot, dumps.Path());
    const std::filesystem::path dump = host::FrameDumpPath(dumps.Path(), shot.retrace);

    // The other is the picture as the window shows it at the default size on this screen,
    // 960 x 720: the frame scaled with sharp pixels, as the recordings scale it.
    EXPECT_EQ(PngSize(shot.scaled), std::make_pair(960, 720));
    host::IndexedImage frame;
    std::string error;
    ASSERT_TRUE(host::ReadIndexedPng(dump, &frame, &error)) << error;
    std::vector<std::uint8_t> palette;
    for (const auto& c : frame.palette) palette.insert(palette.end(), c.begin(), c.end());
    palette.resize(768);
    std::vector<std::uint32_t> expected(960 * 720);
    host::FrameScaler(960, 720).ScaleRgb(frame.pixels.data(), palette.data(), expected.data(), 960);
    EXPECT_TRUE(ReadRgbPng(shot.scaled) == expected) << "not the frame scaled to 960 x 720";
  }
}

TEST_F(DesktopRunTest, SeekingOnAndBackFromARetraceGivesTheRunsFrameAndSoundThere) {
  QEX_SKIP_WITHOUT_TESTDATA();
  // Paused at a retrace R, Right three times and Left once: the run replayed to R + 20 s, its
  // frame there on screen; going on, its sound from there.
  const test::TemporaryDirectory shots, sound, headless;
  const std::filesystem::path raw = sound.Path() / "run.raw";
  const std::vector<std::string> script = {"--seed", "7", "--key-at", "60000"};
  auto intro =
      StartIntro(false, false, /*music=*/true, script,
                 {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw.string()}, shots.Path());
  const ::Window window = WaitForPicture(*intro);
  ASSERT_NE(window, 0u);
  std::set<std::filesystem::path> seen;
  Shot from, landed;
  x_->PressKeys(window, {XK_p});
  x_->PressKeys(window, {XK_F12});
  ASSERT_TRUE(WaitForNewShot(*intro, shots.Path(), seen, &from)) << intro->Err();
  const Screenshot before = x_->Capture(window);
  for (const KeySym key : {XK_Right, XK_Right, XK_Right, XK_Left}) x_->PressKeys(window, {key});
  ASSERT_TRUE(WaitFor(*intro, 60s, [&] { return x_->Capture(window).rgb != before.rgb; }))
      << "the seek showed nothing new";
  // A loaded host may show the frame of a seek that a later one overtook before the last
  // seek's: a shot until the last one's frame is on screen (a seek that did not add up never is).
  for (int tries = 0; tries < 20 && landed.retrace != from.retrace + 1400; ++tries) {
    x_->PressKeys(window, {XK_F12});
    ASSERT_TRUE(WaitForNewShot(*intro, shots.Path(), seen, &landed)) << intro->Err();
    if (landed.retrace != from.retrace + 1400) std::this_thread::sleep_for(500ms);
  }
  ASSERT_EQ(landed.retrace, from.retrace + 1400) << "not 20 s on from retrace " << from.retrace;
  const Sound run =
      HeadlessRun(data_.Path(), script, headless.Path(), {from.retrace, landed.retrace});
  const Sound resumed = FadedInFrom(run, FirstFrameOfRetrace(landed.retrace), 44'100 / 4);

  // Going on: the device has played the target's sound and 3/4 s after it (however long a
  // loaded host takes to get there), then the run ends.
  x_->PressKeys(window, {XK_p});
  Sound played;
  std::size_t at = 0;
  EXPECT_TRUE(WaitFor(*intro, 60s, [&] {
    played = SoundOf(Slurp(raw));
    at = Find(played, 0, resumed);
    return at < played.size() && played.size() - at >= 44'100 * 3 / 4;
  })) << "the sound from the target is not the run's there";
  x_->PressKeys(window, {XK_Escape});
  ASSERT_TRUE(intro->WaitExit(60s));
  EXPECT_EQ(intro->ExitCode(), 0);
  EXPECT_EQ(intro->Out(), StartupText());
  ExpectTheDumpedFrame(from, headless.Path());
  ExpectTheDumpedFrame(landed, headless.Path());

  // The sound from the target on, after its fade-in, is the run's there, to the end.
  played = SoundOf(Slurp(raw));
  at = Find(played, 0, resumed);
  ASSERT_LT(at, played.size()) << "the sound from the target is not the run's there";
  const std::size_t same =
      CommonLength(played, at + host::kSeekFadeFrames, run,
                   FirstFrameOfRetrace(landed.retrace) + host::kSeekFadeFrames);
  EXPECT_GT(same, 44'100u / 2);
  EXPECT_TRUE(Silent(played, at + host::kSeekFadeFrames + same, played.size()))
      << "the sound after the seek departs from the run's";
}

TEST(DesktopWithoutDisplayTest, SaysSoOnOneLineAndRecordsTheIntroInstead) {
  test::TemporaryDirectory data;
  data.Write("qex.qim", test::SolidQimFile(11, 1));
  // A session's runtime directory, as every login has, without a display server in it; and none
  // at all (a service, a container), where libwayland would print a line of its own first.
  for (const bool runtimeDirectory : {true, false}) {
    SCOPED_TRACE(runtimeDirectory ? "XDG_RUNTIME_DIR set" : "no XDG_RUNTIME_DIR");
    test::TemporaryDirectory work;
    std::vector<std::string> set = {WithoutLeakCheck()};
    std::vector<std::string> unset = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    if (runtimeDirectory)
      set.push_back("XDG_RUNTIME_DIR=" + work.Path().string());
    else
      unset.push_back("XDG_RUNTIME_DIR");
    // A small, short recording: the key comes at once, so the credits end after their first
    // frame.
    Child intro({QEX_INTRO_BINARY, "--no-card", "--data", data.Path().string(), "--key-at", "0",
                 "--record", "run.mkv", "--record-size", "64x48"},
                Environment(set, unset), false, work.Path());
    ASSERT_TRUE(intro.WaitExit(120s));
    EXPECT_EQ(intro.ExitCode(), 0);
    EXPECT_EQ(intro.Out(), StartupText() + ClosingText());
    const std::string err = intro.Err();
    EXPECT_EQ(err.substr(0, err.find('\n')).rfind("intro: no display (", 0), 0u) << err;
    EXPECT_TRUE(std::filesystem::exists(work.Path() / "run.mkv")) << err;
  }
}

}  // namespace
}  // namespace qex

#else

TEST(DesktopRunTest, NeedsTheDesktopFrontEndAndX11) {
  GTEST_SKIP() << "built without the desktop front end or without libX11/libXtst";
}

#endif
