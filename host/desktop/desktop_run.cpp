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
#include <string>
#include <thread>
#include <vector>

#include "driver/intro.h"
#include "host/desktop/audio_output.h"
#include "host/desktop/screen_window.h"
#include "host/desktop/screenshot.h"
#include "host/desktop/window_keys.h"
#include "host/handover/triple_buffer.h"
#include "host/run/machine_setup.h"
#include "machine/pc.h"
#include "machine/real_time_clock.h"
#include "platform/binding/machine_binding.h"
#include "platform/run_error.h"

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

// Intro thread: each retrace's screen goes to the main thread through a triple buffer, and the
// video mode with it.
class ScreenPublisher : public machine::DisplayObserver {
 public:
  ScreenPublisher(MainThreadWaker& waker, DesktopRunObserver* observer)
      : waker_(waker), observer_(observer) {}

  void OnRetrace(std::uint64_t k, machine::Ticks, const machine::Vga& vga) override {
    if (observer_ != nullptr) observer_->OnRetrace(k);
    ScreenFrame& frame = frames_.WriteSlot();
    frame.retrace = k;
    frame.mode = vga.Mode();
    std::memcpy(frame.pixels.data(), vga.Window(), frame.pixels.size());
    frame.dac = vga.Palette().Entries();
    frames_.Publish();
    waker_.Wake();
  }
  void OnModeSet(std::uint8_t mode) override {
    if (observer_ != nullptr) observer_->OnModeSet(mode);
    mode_ = mode;
    waker_.Wake();
  }

  // Main thread.
  std::uint8_t Mode() const { return mode_.load(); }
  TripleBuffer<ScreenFrame>& Frames() { return frames_; }

 private:
  MainThreadWaker& waker_;
  DesktopRunObserver* const observer_;
  TripleBuffer<ScreenFrame> frames_;
  std::atomic<std::uint8_t> mode_{machine::Vga::kModeText};
};

// Audio thread: each block of the sound output is one run of the timer context, so the PC
// timer's ticks fall on their exact sample positions within it. The stream starts where the
// real clock stands when the first block is asked for; from then on its own position is the
// timer context's time.
//
// A pause is carried out here, at the start of a block: the real clock stops (or goes on) there,
// and the blocks while paused are silence that leaves the machine where it was. So the intro,
// its clock and its sound stop together, and the sound's timeline keeps the lead on the clock it
// had, however long the pause: the run goes on exactly as if it had not been paused.
class TimerContextSound : public AudioProducer, public machine::AudioSink {
 public:
  TimerContextSound(machine::Pc& pc, machine::RealTimeClock& clock) : pc_(pc), clock_(clock) {}

  // Main thread: asks for a pause, or for its end, from the next block on.
  void RequestPause(bool paused) { pauseWanted_.store(paused); }

  void Produce(std::int16_t* interleaved, std::size_t frames) override {
    if (const bool wanted = pauseWanted_.load(); wanted != paused_) {
      paused_ = wanted;
      if (paused_) {
        clock_.Pause();
      } else {
        clock_.Resume();
      }
    }
    if (paused_) {
      std::memset(interleaved, 0, frames * 2 * sizeof(std::int16_t));
      return;
    }
    if (!started_) {
      // What the machine owes before the device's first block is made and dropped.
      nextFrame_ = machine::OutputFramesBefore(clock_.Now());
      pc_.RunTimerContextUntil(nextFrame_ * machine::kTicksPerOutputSample);
      started_ = true;
    }
    target_ = interleaved;
    room_ = frames;
    nextFrame_ += frames;
    pc_.RunTimerContextUntil(nextFrame_ * machine::kTicksPerOutputSample);
    // A source that made fewer frames than owed leaves silence, never stale data.
    if (room_ > 0) std::memset(target_, 0, room_ * 2 * sizeof(std::int16_t));
    target_ = nullptr;
    room_ = 0;
  }

  void WriteFrames(const std::int16_t* interleaved, std::size_t frames) override {
    if (target_ == nullptr) return;  // before the first block: dropped
    const std::size_t n = std::min(frames, room_);
    std::memcpy(target_, interleaved, n * 2 * sizeof(std::int16_t));
    target_ += n * 2;
    room_ -= n;
  }

 private:
  machine::Pc& pc_;
  machine::RealTimeClock& clock_;
  std::atomic<bool> pauseWanted_{false};
  bool paused_ = false;  // audio thread
  bool started_ = false;
  std::uint64_t nextFrame_ = 0;
  std::int16_t* target_ = nullptr;
  std::size_t room_ = 0;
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

// The keys the window keeps for itself (window_keys.h), and the intro's keystrokes.
struct WindowControls {
  ScreenWindow& window;
  machine::Pc& pc;
  TripleBuffer<ScreenFrame>& frames;  // the frame on screen is the read slot
  TimerContextSound& sound;
  ScreenshotTaker& screenshots;
  bool& quit;
  bool& paused;
};

void HandleKey(const SDL_KeyboardEvent& key, WindowControls& c) {
  switch (ActionOfKey(key)) {
    case WindowKeyAction::kQuit:
      c.quit = true;
      break;
    case WindowKeyAction::kPause:
      c.paused = !c.paused;
      c.sound.RequestPause(c.paused);
      c.window.ShowPaused(c.paused);
      break;
    case WindowKeyAction::kScreenshot:
      // Only a frame that is on screen: the window shows the graphics mode alone.
      if (c.frames.ReadSlot().mode == machine::Vga::kModeGraphics &&
          c.frames.ReadSlot().retrace > 0)
        c.screenshots.Take(c.frames.ReadSlot(), c.window.PictureSize());
      break;
    case WindowKeyAction::kFullscreen:
      c.window.ToggleFullscreen();
      break;
    case WindowKeyAction::kKeystroke:
      // A paused intro takes no keystrokes: one typed meanwhile would end the credits at once
      // when it goes on.
      if (!c.paused) c.pc.keyboard.Press();
      break;
    case WindowKeyAction::kNone:
      break;
  }
}

}  // namespace

int RunDesktop(const IntroOptions& options, WithoutDisplay withoutDisplay,
               DesktopRunObserver* observer) {
  std::error_code ec;
  if (!std::filesystem::is_directory(options.dataDirectory, ec))
    return Refuse("there is no data directory '" + options.dataDirectory.string() + "'");

  // SDL's own handlers turn Ctrl+C (and SIGTERM) into a quit event, which ends the run cleanly.
  std::string noDisplay;
  ScreenWindow::PrepareVideo();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    noDisplay = SDL_GetError();
  } else if (!IsDisplayDriver(SDL_GetCurrentVideoDriver())) {
    noDisplay = std::string("SDL found only its ") + SDL_GetCurrentVideoDriver() + " driver";
  }
  if (!noDisplay.empty()) {
    std::fprintf(stderr, "intro: no display (%s); recording the intro instead\n",
                 noDisplay.c_str());
    SDL_Quit();
    return withoutDisplay(options);
  }
  if (const std::string option = HeadlessOnlyOption(options); !option.empty()) {
    SDL_Quit();
    return Refuse(option + " works only with --headless");
  }
  auto window = std::make_unique<ScreenWindow>();
  std::string error;
  if (!window->Create(options.scale, options.fullscreen, &error)) {
    std::fprintf(stderr, "intro: no window on this display (%s); recording the intro instead\n",
                 error.c_str());
    window.reset();
    SDL_Quit();
    return withoutDisplay(options);
  }
  SDL_StopTextInput();  // keys only: no input method between the keyboard and the intro

  machine::RealTimeClock clock;
  machine::PcConfig config = PcConfigFor(options);
  config.waitsRunTimerContext = false;  // the audio thread runs it
  machine::Pc pc(clock, config);
  const SoundCardSetup soundCard(pc, options);

  MainThreadWaker waker;
  ScreenPublisher screen(waker, observer);
  pc.AddDisplayObserver(&screen);
  TimerContextSound sound(pc, clock);
  pc.SetAudioSink(&sound);

  // The blocks of sound come from the device; without a sound card, or without a device, a
  // thread of our own asks for them at the same pace, so the timer context runs all the same.
  AudioOutput audio;
  if (soundCard.Card() == nullptr) {
    audio.OpenPacer(&sound);
  } else if (!audio.OpenDevice(&sound, &error)) {
    std::fprintf(stderr, "intro: no audio device (%s); the music plays unheard\n", error.c_str());
    audio.OpenPacer(&sound);
  }

  AttachMachine(&pc);
  audio.Start();
  int introCode = 0;
  bool stopped = false;
  std::string failure;
  std::atomic<bool> introDone{false};
  std::thread intro([&] {
    try {
      introCode = RunIntro();
    } catch (const RunStopped&) {
      stopped = true;
    } catch (const std::exception& e) {
      failure = e.what();
    }
    introDone = true;
    waker.Wake();
  });

  // Screenshots go into the current directory, where a user looks for them first.
  std::error_code cwdError;
  ScreenshotTaker screenshots(std::filesystem::current_path(cwdError));
  bool quit = false;
  bool paused = false;
  WindowControls controls{*window, pc, screen.Frames(), sound, screenshots, quit, paused};
  while (!introDone.load()) {
    // The window's events every few milliseconds, and at once after each retrace.
    waker.Wait(std::chrono::milliseconds(4));
    SDL_Event event;
    bool redraw = false;
    while (SDL_PollEvent(&event) != 0) {
      switch (event.type) {
        case SDL_QUIT:
          quit = true;
          break;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) quit = true;
          if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
              event.window.event == SDL_WINDOWEVENT_EXPOSED)
            redraw = true;
          break;
        case SDL_KEYDOWN:
          HandleKey(event.key, controls);
          break;
        default:
          break;
      }
    }
    if (quit && !pc.StopRequested()) pc.RequestStop();

    // The window is open while the machine shows mode 13h.
    const bool wanted = !quit && screen.Mode() == machine::Vga::kModeGraphics;
    if (wanted && !window->Shown()) window->Show();
    if (!wanted && window->Shown()) window->Hide();
    if (!window->Shown()) continue;
    if (screen.Frames().TakeNewest() &&
        screen.Frames().ReadSlot().mode == machine::Vga::kModeGraphics) {
      window->Present(screen.Frames().ReadSlot());
      if (observer != nullptr) observer->OnPresent();
    } else if (redraw) {
      window->Redraw();
    }
  }
  intro.join();
  audio.Close();
  AttachMachine(nullptr);
  pc.RemoveDisplayObserver(&screen);
  window.reset();
  if (observer != nullptr) observer->OnRunEnd(audio);
  SDL_Quit();
  pc.console.Restore();

  if (!failure.empty()) {
    std::fprintf(stderr, "intro: %s\n", failure.c_str());
    return 1;
  }
  return stopped ? 0 : introCode;
}

}  // namespace qex::host
