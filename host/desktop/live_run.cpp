#include "host/desktop/live_run.h"

#include <stdio.h>

#include <algorithm>
#include <cstring>

#include "host/run/machine_setup.h"
#include "host/run/run_session.h"

namespace qex::host {

std::uint64_t LiveControl::RequestSeek(std::uint64_t targetRetrace) {
  std::uint64_t number = 0;
  {
    std::lock_guard lock(mutex_);
    number = latest_.number + 1;
    latest_ = {number, targetRetrace};
    latestNumber_.store(number);
  }
  sound_.Notify();
  return number;
}

void LiveControl::RequestQuit() {
  quit_.store(true);
  sound_.Notify();
}

LiveControl::Seek LiveControl::LatestSeek() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

void PacedClock::Begin(machine::Ticks target, std::uint64_t handled) {
  pc_ = nullptr;
  now_ = 0;
  target_ = target;
  handled_ = handled;
}

void PacedClock::SleepUntil(machine::Ticks t) {
  if (t <= now_) return;
  auto interrupted = [&] { return control_.Pending(handled_); };
  // A newer request: this run is over (Pc::WaitUntil throws RunStopped once this returns).
  if (interrupted()) {
    pc_->RequestStop();
    return;
  }
  // Up to the target the run goes at full speed; from there on, no further ahead of the sound
  // heard than the lead.
  if (t > target_ && t > leadTicks_) {
    const std::uint64_t frame = machine::OutputFramesBefore(t - leadTicks_);
    if (!sound_.WaitUntilPlayed(frame, interrupted)) {
      pc_->RequestStop();
      return;
    }
  }
  now_ = t;
}

namespace {

// The machine's sound from the run's target on goes into the ring; what comes before it (a
// replay's) is made and dropped.
class StreamSink : public machine::AudioSink {
 public:
  StreamSink(SoundRing& sound, std::uint64_t firstFrame) : sound_(sound), firstFrame_(firstFrame) {}
  void WriteFrames(const std::int16_t* interleaved, std::size_t frames) override {
    const std::uint64_t end = made_ + frames;
    if (end > firstFrame_) {
      const std::uint64_t skip = made_ >= firstFrame_ ? 0 : firstFrame_ - made_;
      sound_.WriteFrames(interleaved + 2 * skip, static_cast<std::size_t>(frames - skip));
    }
    made_ = end;
  }

 private:
  SoundRing& sound_;
  const std::uint64_t firstFrame_;
  std::uint64_t made_ = 0;  // output frames the machine has made
};

// The text screen: standard output from the run's target on. A replay's text (the start-up lines
// of a run that starts over elsewhere) is not written again.
struct TextGate {
  const PacedClock* clock;
  static ssize_t Write(void* cookie, const char* text, size_t length) {
    const auto& gate = *static_cast<TextGate*>(cookie);
    if (!gate.clock->Live()) return static_cast<ssize_t>(length);
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
    return static_cast<ssize_t>(length);
  }
};

}  // namespace

// Each retrace's frame from the target on to the main thread, with the keys pressed since the
// last one; the mode sets too.
class LiveRun::Screen : public machine::DisplayObserver {
 public:
  Screen(LiveRun& run, machine::Pc& pc, std::uint64_t stream)
      : run_(run), pc_(pc), stream_(stream) {}

  void OnRetrace(std::uint64_t k, machine::Ticks when, const machine::Vga& vga) override {
    retraces_ = k;
    if (!run_.clock_.Live()) return;
    // A key comes at the first whole millisecond after the retrace, where --key-at puts it.
    for (unsigned keys = run_.control_.TakeKeys(); keys > 0; --keys) {
      const std::uint64_t ms = when / machine::kTicksPerMs + 1;
      run_.keyMs_.push_back(ms);
      pc_.ScheduleKeyPress(ms * machine::kTicksPerMs);
      if (run_.observer_ != nullptr) run_.observer_->OnKeyTaken(ms);
    }
    if (run_.observer_ != nullptr) {
      if (stream_ != 0 && !answered_) run_.observer_->OnSeekAnswered(k);
      run_.observer_->OnRetrace(k);
    }
    answered_ = true;
    ScreenFrame& frame = run_.screen_.WriteSlot();
    frame.retrace = k;
    frame.mode = vga.Mode();
    std::memcpy(frame.pixels.data(), vga.Window(), frame.pixels.size());
    frame.dac = vga.Palette().Entries();
    run_.screen_.PublishFrame(when, stream_);
    run_.wake_();
  }
  void OnModeSet(std::uint8_t mode) override {
    if (!run_.clock_.Live()) return;
    if (run_.observer_ != nullptr) run_.observer_->OnModeSet(mode);
    run_.screen_.PublishMode(pc_.Now(), stream_, mode);
    run_.wake_();
  }
  std::uint64_t Retraces() const { return retraces_; }

 private:
  LiveRun& run_;
  machine::Pc& pc_;
  const std::uint64_t stream_;
  std::uint64_t retraces_ = 0;
  bool answered_ = false;  // the run has shown its first frame
};

LiveRun::LiveRun(const IntroOptions& options, std::uint32_t seedHundredths, SoundRing& sound,
                 FrameQueue& screen, LiveControl& control, std::function<void()> wake,
                 DesktopRunObserver* observer, machine::Ticks leadTicks)
    : options_(options),
      seed_(seedHundredths),
      sound_(sound),
      screen_(screen),
      control_(control),
      wake_(std::move(wake)),
      observer_(observer),
      clock_(sound, control, leadTicks) {
  if (options.keyAtMs) keyMs_.push_back(*options.keyAtMs);
}

std::optional<std::uint64_t> LiveRun::FirstKeyMs() const {
  if (keyMs_.empty()) return std::nullopt;
  return *std::min_element(keyMs_.begin(), keyMs_.end());
}

bool LiveRun::RunOnce(machine::Ticks target, std::uint64_t handled, std::uint64_t* endRetrace) {
  TextGate gate{&clock_};
  FILE* text = fopencookie(&gate, "w", {nullptr, &TextGate::Write, nullptr, nullptr});
  if (text != nullptr) setvbuf(text, nullptr, _IONBF, 0);
  machine::PcConfig config = PcConfigFor(options_);
  config.timeOfDayHundredths = seed_;
  config.consoleOut = text != nullptr ? text : stdout;

  bool answered = true;
  {
    // The clock is back at instant 0 before the PC is made: the PC starts at the clock's now.
    clock_.Begin(target, handled);
    RunSession session(clock_, config, CardConfigFor(options_));
    machine::Pc& pc = session.Pc();
    clock_.Watch(pc);
    Screen screen(*this, pc, handled);
    pc.AddDisplayObserver(&screen);
    // The sound owed up to the run's last instant comes too, as a headless run's WAV file has it.
    StreamSink sink(sound_, machine::OutputFramesBefore(target));
    session.AddAudioSink(&sink);
    for (const std::uint64_t ms : keyMs_) pc.ScheduleKeyPress(ms * machine::kTicksPerMs);

    const RunSession::Outcome run = session.RunIntro();
    answered = !run.stopped;
    if (answered && run.failure.empty()) exitCode_ = run.exitCode;
    if (!run.failure.empty()) failure_ = run.failure;
    *endRetrace = screen.Retraces();
    // A seek's replay goes on with the text screen as this run left it.
    if (!answered && !control_.QuitRequested()) session.KeepTextScreen();
    pc.RemoveDisplayObserver(&screen);
  }
  if (text != nullptr) std::fclose(text);
  return answered;
}

void LiveRun::Run() {
  machine::Ticks target = 0;
  std::uint64_t handled = 0;
  for (;;) {
    std::uint64_t endRetrace = 0;
    const bool ended = RunOnce(target, handled, &endRetrace);
    if (ended && !clock_.Live()) {
      // A seek past the run's end: the run ends, as watching on to the end would end it, from its
      // last retrace on (so that its last frame and the closing text are shown).
      target = machine::RetraceInstant(endRetrace);
      screen_.Clear();
      sound_.Restart(machine::OutputFramesBefore(target));
      continue;
    }
    if (ended) break;
    if (control_.QuitRequested()) {
      stopped_ = true;
      break;
    }
    // A seek: the run starts over, shown from the target on.
    const LiveControl::Seek seek = control_.LatestSeek();
    handled = seek.number;
    target = machine::RetraceInstant(seek.targetRetrace);
    screen_.Clear();
    sound_.Restart(machine::OutputFramesBefore(target));
  }
  sound_.End();
  wake_();
}

}  // namespace qex::host
