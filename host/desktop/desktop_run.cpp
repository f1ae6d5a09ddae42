#include "host/desktop/desktop_run.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver/intro.h"
#include "host/desktop/audio_output.h"
#include "host/desktop/frame_queue.h"
#include "host/desktop/live_run.h"
#include "host/desktop/screen_window.h"
#include "host/desktop/screenshot.h"
#include "host/desktop/sound_ring.h"
#include "host/desktop/window_keys.h"
#include "host/run/machine_setup.h"
#include "machine/pc.h"

namespace qex::host {

namespace {

// Tells the main thread that something happened on the intro thread (a retrace, a mode set, the
// end of the intro) without ever making the intro thread wait for it: no SDL call, whose locks
// the main thread may hold while it presents. Any thread signals; the main thread waits.
class MainThreadWaker {
 public:
  void Wake() {
    {
      std::lock_guard lock(mutex_);
      ++count_;
    }
    woken_.notify_one();
  }
  // Main thread: returns once woken since the last call, or after the timeout.
  void Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    woken_.wait_for(lock, timeout, [&] { return count_ != seen_; });
    seen_ = count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  std::uint64_t count_ = 0;
  std::uint64_t seen_ = 0;  // main thread, under the mutex
};

// The audio thread's blocks are the sound ring's frames.
class RingProducer : public AudioProducer {
 public:
  explicit RingProducer(SoundRing& ring) : ring_(ring) {}
  void Produce(std::int16_t* interleaved, std::size_t frames) override {
    ring_.Read(interleaved, frames);
  }

 private:
  SoundRing& ring_;
};

// SDL's offscreen and dummy video drivers take over where nothing else works, and show nothing.
bool IsDisplayDriver(const char* driver) {
  if (driver == nullptr) return false;
  const std::string name = driver;
  return name != "offscreen" && name != "dummy" && name != "evdev";
}

int Refuse(const std::string& reason) {
  std::fprintf(stderr, "intro: %s\n", reason.c_str());
  return 2;
}

// Retraces in a seek of 10 s.
constexpr std::uint64_t kSeekRetraces = 10 * 70;

// The main thread's side of the run: what is shown, the pause, the seeks, the intro's keys.
struct Player {
  Player(ScreenWindow& w, LiveControl& c, SoundRing& s, FrameQueue& f, ScreenshotTaker& t)
      : window(w), control(c), sound(s), frames(f), screenshots(t) {}

  ScreenWindow& window;
  LiveControl& control;
  SoundRing& sound;
  FrameQueue& frames;
  ScreenshotTaker& screenshots;
  bool quit = false;
  bool paused = false;
  ScreenFrame shown;   // the frame on screen (retrace 0: none yet)
  bool fresh = false;  // `shown` is not presented yet
  std::uint8_t mode = machine::Vga::kModeText;
  // The seek asked for last, until the run that answers it shows its first frame: further seeks
  // go on from its target, so that quick presses add up.
  std::uint64_t seekNumber = 0;
  std::optional<std::uint64_t> seekTarget;

  DesktopRunObserver* observer = nullptr;

  std::uint64_t Position() const { return seekTarget ? *seekTarget : shown.retrace; }
  machine::Ticks Heard() const {
    return sound.HeardFrame(std::chrono::steady_clock::now()) * machine::kTicksPerOutputSample;
  }
  // Takes what is due at the instant heard (everything, once the run is `over`): the newest
  // frame, and the mode.
  void TakeDue(bool over) {
    const machine::Ticks heard = over ? ~machine::Ticks{0} : Heard();
    const FrameQueue::Taken taken = frames.TakeDue(heard, &shown, &mode);
    fresh |= taken.frame;
    if (taken.stream == seekNumber && (taken.frame || taken.mode)) seekTarget.reset();
  }
  void Seek(std::uint64_t targetRetrace) {
    if (observer != nullptr) observer->OnSeek(targetRetrace);
    seekTarget = targetRetrace;
    seekNumber = control.RequestSeek(targetRetrace);
  }
};

void HandleKey(const SDL_KeyboardEvent& key, Player& p) {
  switch (ActionOfKey(key)) {
    case WindowKeyAction::kQuit:
      p.quit = true;
      break;
    case WindowKeyAction::kPause:
      p.paused = !p.paused;
      p.sound.SetPaused(p.paused);
      p.window.ShowPaused(p.paused);
      // The frame of the instant at which the sound stopped is the one that stays, and the one
      // that a screenshot or a seek right after the pause starts from.
      if (p.paused) p.TakeDue(false);
      break;
    case WindowKeyAction::kSeekBack:
      p.Seek(p.Position() > kSeekRetraces ? p.Position() - kSeekRetraces : 0);
      break;
    case WindowKeyAction::kSeekOn:
      p.Seek(p.Position() + kSeekRetraces);
      break;
    case WindowKeyAction::kStartOver:
      p.Seek(0);
      break;
    case WindowKeyAction::kScreenshot:
      // Only a frame that is on screen: the window shows the graphics mode alone.
      if (p.shown.mode == machine::Vga::kModeGraphics && p.shown.retrace > 0 && p.window.Shown())
        p.screenshots.Take(p.shown, p.window.PictureSize());
      break;
    case WindowKeyAction::kFullscreen:
      p.window.ToggleFullscreen();
      break;
    case WindowKeyAction::kKeystroke:
      // A paused intro takes no keystrokes: one typed meanwhile would end the credits at once
      // when it goes on.
      if (p.paused) break;
      p.control.PressKey();
      if (p.observer != nullptr) p.observer->OnKeyForIntro();
      break;
    case WindowKeyAction::kNone:
      break;
  }
}

// The one line that says how to see this run again: the options the user did not give.
void SayHowToReplay(const IntroOptions& options, std::uint32_t seed,
                    std::optional<std::uint64_t> keyMs) {
  if (options.seedHundredths && options.keyAtMs) return;
  std::string line = "intro: this run again: intro --seed " + std::to_string(seed);
  if (keyMs) line += " --key-at " + std::to_string(*keyMs);
  std::fprintf(stderr, "%s\n", line.c_str());
}

// SDL's video, on a real display: false with the reason (and SDL shut again) where there is none.
// SDL's own handlers turn Ctrl+C (and SIGTERM) into a quit event, which ends the run cleanly.
bool InitDisplay(std::string* noDisplay) {
  ScreenWindow::PrepareVideo();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    *noDisplay = SDL_GetError();
  } else if (!IsDisplayDriver(SDL_GetCurrentVideoDriver())) {
    *noDisplay = std::string("SDL found only its ") + SDL_GetCurrentVideoDriver() + " driver";
  } else {
    return true;
  }
  SDL_Quit();
  return false;
}

// The sound goes to the device; without a sound card, or without a device, a thread of our own
// takes it at the same pace on the steady clock, so the run is paced all the same.
void OpenSound(AudioOutput& audio, RingProducer& producer, SoundRing& sound, bool noCard) {
  std::string error;
  if (noCard) {
    audio.OpenPacer(&producer);
  } else if (!audio.OpenDevice(&producer, &error)) {
    std::fprintf(stderr, "intro: no audio device (%s); the music plays unheard\n", error.c_str());
    audio.OpenPacer(&producer);
  }
  // The block just handed over is heard after the one the device plays (a pacer's at once).
  sound.SetLatencyFrames(static_cast<std::size_t>(audio.DeviceBlockFrames()) *
                         (audio.HasDevice() ? 2 : 1));
}

// The window's events since the last call. True when the window needs drawing again.
bool TakeEvents(Player& player) {
  SDL_Event event;
  bool redraw = false;
  while (SDL_PollEvent(&event) != 0) {
    switch (event.type) {
      case SDL_QUIT:
        player.quit = true;
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) player.quit = true;
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            event.window.event == SDL_WINDOWEVENT_EXPOSED)
          redraw = true;
        break;
      case SDL_KEYDOWN:
        HandleKey(event.key, player);
        break;
      default:
        break;
    }
  }
  return redraw;
}

// Shows what is due at the instant heard (everything, once the run is `over`). False once the
// run is over.
bool ShowDue(Player& player, bool over, bool redraw, DesktopRunObserver* observer) {
  player.TakeDue(over);
  // The window is open while the machine shows mode 13h.
  ScreenWindow& window = player.window;
  const bool wanted = player.mode == machine::Vga::kModeGraphics;
  if (wanted && !window.Shown()) window.Show();
  if (!wanted && window.Shown()) window.Hide();
  if (over) return false;
  if (!window.Shown()) return true;
  if (player.fresh && player.shown.mode == machine::Vga::kModeGraphics) {
    player.fresh = false;
    window.Present(player.shown);
    if (observer != nullptr) observer->OnPresent(player.shown.retrace, player.Heard());
  } else if (redraw) {
    window.Redraw();
  }
  return true;
}

// The window of the options' size, or null with the reason (and SDL shut again).
std::unique_ptr<ScreenWindow> OpenWindow(const IntroOptions& options, std::string* error) {
  auto window = std::make_unique<ScreenWindow>();
  if (!window->Create(options.scale, options.fullscreen, error)) {
    window.reset();
    SDL_Quit();
    return nullptr;
  }
  SDL_StopTextInput();  // keys only: no input method between the keyboard and the intro
  return window;
}

// The main thread's loop: the window's events and what is due, until the user quits or the run
// is over.
void PlayUntilOver(Player& player, MainThreadWaker& waker, const std::atomic<bool>& introDone,
                   DesktopRunObserver* observer) {
  for (;;) {
    // The window's events every few milliseconds, and at once after each retrace.
    waker.Wait(std::chrono::milliseconds(4));
    const bool redraw = TakeEvents(player);
    if (player.quit) return;
    // Once the intro has ended and its last sound has been heard, so has everything it showed.
    if (!ShowDue(player, introDone.load() && player.sound.Drained(), redraw, observer)) return;
  }
}

// The exit code of the run that has ended, after the one line that replays it.
int EndOfRun(const IntroOptions& options, std::uint32_t seed, const LiveRun& live) {
  SayHowToReplay(options, seed, live.FirstKeyMs());
  if (!live.Failure().empty()) {
    std::fprintf(stderr, "intro: %s\n", live.Failure().c_str());
    return 1;
  }
  return live.Stopped() ? 0 : live.ExitCode();
}

}  // namespace

int RunDesktop(const IntroOptions& options, WithoutDisplay withoutDisplay,
               DesktopRunObserver* observer) {
  std::error_code ec;
  if (!std::filesystem::is_directory(options.dataDirectory, ec))
    return Refuse("there is no data directory '" + options.dataDirectory.string() + "'");
  std::string error;
  if (!InitDisplay(&error)) {
    std::fprintf(stderr, "intro: no display (%s); recording the intro instead\n", error.c_str());
    return withoutDisplay(options);
  }
  if (const std::string option = HeadlessOnlyOption(options); !option.empty()) {
    SDL_Quit();
    return Refuse(option + " works only with --headless");
  }
  std::unique_ptr<ScreenWindow> window = OpenWindow(options, &error);
  if (!window) {
    std::fprintf(stderr, "intro: no window on this display (%s); recording the intro instead\n",
                 error.c_str());
    return withoutDisplay(options);
  }

  // The run's script: one seed for the run and every replay of it.
  const std::uint32_t seed = options.seedHundredths.value_or(HostTimeOfDayHundredths());
  // Two seconds of sound; the pacing keeps it to the lead and a block or two.
  SoundRing sound(2 * AudioOutput::kRateHz, kSeekFadeFrames);
  LiveControl control(sound);
  FrameQueue frames(kLiveLeadTicks / machine::kTicksPerRetrace + 4);
  MainThreadWaker waker;
  RingProducer producer(sound);
  AudioOutput audio;
  OpenSound(audio, producer, sound, options.noCard);

  LiveRun live(
      options, seed, sound, frames, control, [&] { waker.Wake(); }, observer);
  audio.Start();
  std::atomic<bool> introDone{false};
  std::thread intro([&] {
    live.Run();
    introDone = true;
    waker.Wake();
  });

  // Screenshots go into the current directory, where a user looks for them first.
  std::error_code cwdError;
  auto screenshots = std::make_unique<ScreenshotTaker>(std::filesystem::current_path(cwdError));
  Player player(*window, control, sound, frames, *screenshots);
  player.observer = observer;
  PlayUntilOver(player, waker, introDone, observer);
  // The intro thread's waits end at once; the audio thread waits for nothing any more.
  control.RequestQuit();
  sound.Close();
  intro.join();
  audio.Close();
  window.reset();
  screenshots.reset();  // the shots still being written, and their notices
  if (observer != nullptr) observer->OnRunEnd(audio);
  SDL_Quit();
  return EndOfRun(options, seed, live);
}

}  // namespace qex::host
