#pragma once
// The intro as the window plays it: the very run of `intro --headless` with the same seed and key
// times, on the machine's virtual time, paced by the sound being heard.
//
// The intro thread owns the whole machine (the PC, its card, the timer context): every wait runs
// the timer context as a headless run does, and the clock (PacedClock) only holds a wait back
// while its instant is more than a short lead ahead of the sound the audio thread has taken from
// the SoundRing. The audio thread only copies those frames to the device. Each retrace's frame
// goes to the main thread through a FrameQueue, which shows it when the sound reaches its instant.
//
// Keys are taken at a retrace, as a key press at the first whole millisecond after it (what
// --key-at says), so a live run can be replayed exactly: the run's script is its seed and the
// times of its keys. A seek starts the machine over from instant 0 with that script, runs it at
// full speed to the target (nothing of it shown or heard), and goes on paced from there.
//
// Thread contract: LiveControl from any thread; LiveRun::Run on the intro thread, its results
// read after it has returned.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/desktop/desktop_run_observer.h"
#include "host/desktop/frame_queue.h"
#include "host/desktop/sound_ring.h"
#include "host/options/options.h"
#include "machine/clock.h"
#include "machine/pc.h"

namespace qex::host {

// How far the intro may run ahead of the sound heard: enough that a host busy elsewhere for a
// moment leaves the device with sound to play, short enough that a key shows its effect soon.
inline constexpr machine::Ticks kLiveLeadTicks = 60 * machine::kTicksPerMs;

// What the main thread asks of the intro thread. Any thread.
class LiveControl {
 public:
  explicit LiveControl(SoundRing& sound) : sound_(sound) {}

  // The run starts over and goes on from retrace `targetRetrace` (0: from the start). Returns
  // the request's number; the frames of the run that answers it carry that number.
  std::uint64_t RequestSeek(std::uint64_t targetRetrace);
  // The run ends at its next wait.
  void RequestQuit();
  // A key for the intro, taken at the next retrace.
  void PressKey() { keys_.fetch_add(1); }

  struct Seek {
    std::uint64_t number = 0;  // 0: none yet
    std::uint64_t targetRetrace = 0;
  };
  Seek LatestSeek() const;
  bool QuitRequested() const { return quit_.load(); }
  // A request the run answering request `handled` has not seen: a newer seek, or the quit.
  bool Pending(std::uint64_t handled) const {
    return quit_.load() || latestNumber_.load() != handled;
  }
  unsigned TakeKeys() { return keys_.exchange(0); }

 private:
  SoundRing& sound_;
  mutable std::mutex mutex_;
  Seek latest_;  // under the mutex
  std::atomic<std::uint64_t> latestNumber_{0};
  std::atomic<bool> quit_{false};
  std::atomic<unsigned> keys_{0};
};

// The intro thread's clock: virtual time. A wait first runs at full speed up to the target of
// the run (a seek's), then waits until the sound heard is within the lead of its instant. A
// request from the main thread ends the wait at once and stops the run.
class PacedClock : public machine::Clock {
 public:
  PacedClock(SoundRing& sound, LiveControl& control, machine::Ticks leadTicks)
      : sound_(sound), control_(control), leadTicks_(leadTicks) {}

  // A run from instant 0 that answers request `handled` and is shown from `target` on: before its
  // PC is made (the PC starts at the clock's now). Then the PC it stops when a request comes.
  void Begin(machine::Ticks target, std::uint64_t handled);
  void Watch(machine::Pc& pc) { pc_ = &pc; }
  machine::Ticks Target() const { return target_; }
  // The run's output at the present instant is seen and heard.
  bool Live() const { return now_ >= target_; }

  machine::Ticks Now() const override { return now_; }
  void SleepUntil(machine::Ticks t) override;

 private:
  SoundRing& sound_;
  LiveControl& control_;
  const machine::Ticks leadTicks_;
  machine::Pc* pc_ = nullptr;
  machine::Ticks now_ = 0;
  machine::Ticks target_ = 0;
  std::uint64_t handled_ = 0;
};

class LiveRun {
 public:
  // `seedHundredths`: the time of day at power-on of every run (the first and each replay).
  // `wake` tells the main thread that there is something new to show (any thread may call it).
  LiveRun(const IntroOptions& options, std::uint32_t seedHundredths, SoundRing& sound,
          FrameQueue& screen, LiveControl& control, std::function<void()> wake,
          DesktopRunObserver* observer, machine::Ticks leadTicks = kLiveLeadTicks);

  // Intro thread: runs the intro, starting over at each seek, until it ends or the quit request.
  void Run();

  // After Run.
  int ExitCode() const { return exitCode_; }
  bool Stopped() const { return stopped_; }  // the quit request ended it
  const std::string& Failure() const { return failure_; }
  // The --key-at that replays the run: its first key, if it took one.
  std::optional<std::uint64_t> FirstKeyMs() const;

 private:
  class Screen;
  // One run of the machine from instant 0; false when a seek asks for another.
  bool RunOnce(machine::Ticks target, std::uint64_t handled, std::uint64_t* endRetrace);

  const IntroOptions options_;
  const std::uint32_t seed_;
  SoundRing& sound_;
  FrameQueue& screen_;
  LiveControl& control_;
  std::function<void()> wake_;
  DesktopRunObserver* observer_;
  PacedClock clock_;
  std::vector<std::uint64_t> keyMs_;  // the script's keys, in the order taken
  int exitCode_ = 0;
  bool stopped_ = false;
  std::string failure_;
};

}  // namespace qex::host
