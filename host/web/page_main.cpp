// The intro in a web page: the main thread runs it (with Asyncify, so that its waits can give
// the browser its turn), on a virtual clock paced by the sound the page's AudioWorklet actually
// plays. Every wait first runs the timer context as in a headless run, so the frames and the
// sound are exactly those of `intro --headless` with the same seed and key times; the clock only
// holds a wait back while its instant is more than a lead ahead of the sound heard.
//
// The page (page.js) hands over: the command line (--seed, --key-at), the data files in /data,
// the sound's position, the keys pressed, the seeks asked for. It gets: each retrace's frame and
// DAC, the sound in blocks, the text screen's output and the mode switches, each with its
// instant, the start of each run that answers a seek, and the end. Nothing here calls the page
// back while the intro is suspended in a wait: the page only counts the keys, and they are taken
// at the next retrace, as a key at the first whole millisecond after it.
//
// A seek (Left, Right, Home on the page) starts the machine over from instant 0 with the run's
// seed and the keys taken so far, runs it at full speed to the target retrace without handing
// anything over, and goes on from there paced as before: the frames and the sound from the
// target on are those of the headless run.
#include <emscripten.h>
#include <stdio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/options/options.h"
#include "host/run/machine_setup.h"
#include "host/run/run_session.h"
#include "machine/pc.h"

namespace {

using qex::machine::Ticks;

// How far the intro may run ahead of the sound heard: enough that the worklet never runs dry
// while the main thread is busy elsewhere (on a loaded two-core machine, 120 ms ran dry now and
// then as a hidden tab came back), short enough that a key shows its effect at once. The picture
// follows the sound heard, whatever the lead.
constexpr double kLeadSeconds = 0.2;

double Seconds(Ticks t) {
  return static_cast<double>(t) / static_cast<double>(qex::machine::kTicksPerSecond);
}

// The page's side (page.js installs Module.qexPage before the run).
EM_JS(double, PageSoundSeconds, (), { return Module.qexPage.soundSeconds(); });
EM_JS(int, PageHoldRetrace, (), { return Module.qexPage.holdRetrace(); });
EM_JS(int, PageTakeKeys, (), { return Module.qexPage.takeKeys(); });
EM_JS(void, PageKeyTaken, (double ms), { Module.qexPage.keyTaken(ms); });
EM_JS(void, PageFrame, (double k, const std::uint8_t* pixels, const std::uint8_t* dac), {
  Module.qexPage.frame(k, HEAPU8.subarray(pixels, pixels + 64000), HEAPU8.subarray(dac, dac + 768));
});
EM_JS(void, PageSound, (const std::int16_t* samples, int frames),
      { Module.qexPage.sound(HEAP16.subarray(samples >> 1, (samples >> 1) + frames * 2)); });
EM_JS(void, PageText, (double at, const char* text, int length),
      { Module.qexPage.text(at, HEAPU8.subarray(text, text + length)); });
EM_JS(void, PageMode, (double at, int mode), { Module.qexPage.mode(at, mode); });
EM_JS(void, PageEnded, (double at, int code), { Module.qexPage.ended(at, code); });
EM_JS(double, PageSeekNumber, (), { return Module.qexPage.seekNumber(); });
EM_JS(double, PageSeekTarget, (), { return Module.qexPage.seekTarget(); });
EM_JS(void, PageRestarted, (double number, double at, int mode),
      { Module.qexPage.restarted(number, at, mode); });

// The sound as the timer context makes it, handed to the page in blocks, from the run's first
// output frame on (a replay's sound before its target is made and dropped).
class PageSoundSink : public qex::machine::AudioSink {
 public:
  explicit PageSoundSink(std::uint64_t firstFrame) : firstFrame_(firstFrame) {}
  void WriteFrames(const std::int16_t* interleaved, std::size_t frames) override {
    const std::uint64_t end = made_ + frames;
    if (end > firstFrame_) {
      const std::uint64_t skip = made_ >= firstFrame_ ? 0 : firstFrame_ - made_;
      samples_.insert(samples_.end(), interleaved + 2 * skip, interleaved + frames * 2);
    }
    made_ = end;
  }
  void Flush() {
    if (samples_.empty()) return;
    PageSound(samples_.data(), static_cast<int>(samples_.size() / 2));
    samples_.clear();
  }

 private:
  const std::uint64_t firstFrame_;
  std::uint64_t made_ = 0;
  std::vector<std::int16_t> samples_;
};

class PacedClock : public qex::machine::Clock {
 public:
  // A run that answers seek `handled` and is shown from `target` on.
  PacedClock(PageSoundSink& sound, Ticks target, double handled)
      : sound_(sound), target_(target), handled_(handled) {}
  void Watch(qex::machine::Pc& pc) { pc_ = &pc; }
  bool Live() const { return now_ >= target_; }
  Ticks Target() const { return target_; }

  Ticks Now() const override { return now_; }
  void SleepUntil(Ticks t) override {
    if (t <= now_) return;
    // A newer seek: this run is over (the wait throws RunStopped once this returns).
    if (PageSeekNumber() != handled_) {
      pc_->RequestStop();
      return;
    }
    sound_.Flush();
    // Up to the target the run goes at full speed; from there on paced by the sound heard.
    for (; t > target_;) {
      // Held at a retrace (for a look at the frame), the intro does not pass it.
      const int hold = PageHoldRetrace();
      const bool held = hold > 0 && t > qex::machine::RetraceInstant(static_cast<unsigned>(hold));
      const double ahead = Seconds(t) - PageSoundSeconds();
      if (!held && ahead <= kLeadSeconds) break;
      // Sleeps about until the sound catches up (a paused page's sound does not move).
      const double ms = held ? 20 : (ahead - kLeadSeconds) * 1000;
      emscripten_sleep(static_cast<unsigned>(ms < 2 ? 2 : ms > 20 ? 20 : ms));
      lastYield_ = emscripten_get_now();
      if (PageSeekNumber() != handled_) {
        pc_->RequestStop();
        return;
      }
    }
    // Running ahead without waiting (a replay, the page's fast mode), it still lets the page draw
    // and take events now and then.
    if (emscripten_get_now() - lastYield_ > 25) {
      emscripten_sleep(0);
      lastYield_ = emscripten_get_now();
    }
    now_ = t;
  }

 private:
  PageSoundSink& sound_;
  const Ticks target_;
  const double handled_;
  qex::machine::Pc* pc_ = nullptr;
  Ticks now_ = 0;
  double lastYield_ = 0;
};

// Each retrace's frame from the target on to the page, with the keys pressed since the last one.
class PageScreen : public qex::machine::DisplayObserver {
 public:
  PageScreen(qex::machine::Pc& pc, PageSoundSink& sound, const PacedClock& clock, double handled,
             std::vector<Ticks>& keyMs)
      : pc_(pc), sound_(sound), clock_(clock), handled_(handled), keyMs_(keyMs) {}
  void OnRetrace(std::uint64_t k, Ticks when, const qex::machine::Vga& vga) override {
    retraces_ = k;
    if (!clock_.Live()) return;
    AnnounceRestart(vga.Mode());
    // A key comes at the first whole millisecond after the retrace, where --key-at would put
    // it: the same press in a headless run gives the same run.
    for (int keys = PageTakeKeys(); keys > 0; --keys) {
      const Ticks ms = when / qex::machine::kTicksPerMs + 1;
      keyMs_.push_back(ms);
      pc_.ScheduleKeyPress(ms * qex::machine::kTicksPerMs);
      PageKeyTaken(static_cast<double>(ms));
    }
    sound_.Flush();
    PageFrame(static_cast<double>(k), vga.Window(), vga.Palette().Entries().data());
  }
  void OnModeSet(std::uint8_t mode) override {
    if (!clock_.Live()) return;
    AnnounceRestart(mode);
    PageMode(Seconds(pc_.Now()), mode);
  }
  // Before anything of a run that answers a seek: the page drops what it still had of the run
  // before, and takes the mode at the target.
  void AnnounceRestart(std::uint8_t mode) {
    if (announced_ || handled_ == 0) return;
    announced_ = true;
    PageRestarted(handled_, Seconds(clock_.Target()), mode);
  }
  std::uint64_t Retraces() const { return retraces_; }

 private:
  qex::machine::Pc& pc_;
  PageSoundSink& sound_;
  const PacedClock& clock_;
  const double handled_;
  std::vector<Ticks>& keyMs_;
  bool announced_ = false;
  std::uint64_t retraces_ = 0;
};

qex::machine::Pc* g_pc = nullptr;
const PacedClock* g_clock = nullptr;

// The text screen's bytes, with the instant at which the intro wrote them (a replay's text
// before its target is not written again).
ssize_t WriteText(void*, const char* text, size_t length) {
  if (g_clock != nullptr && !g_clock->Live()) return static_cast<ssize_t>(length);
  PageText(g_pc != nullptr ? Seconds(g_pc->Now()) : 0.0, text, static_cast<int>(length));
  return static_cast<ssize_t>(length);
}

// The run as the page plays it, starting over at each seek, until it ends; its exit code, and in
// *endedAt the instant it ended.
int PlayPage(const qex::host::IntroOptions& options, const qex::machine::PcConfig& config,
             Ticks* endedAt) {
  // The config holds the run's seed (--seed, or the time of day now) for every replay of it.
  std::vector<Ticks> keyMs;
  if (options.keyAtMs) keyMs.push_back(*options.keyAtMs);

  Ticks target = 0;
  double handled = 0;
  int exitCode = 0;
  for (;;) {
    PageSoundSink sound(qex::machine::OutputFramesBefore(target));
    PacedClock clock(sound, target, handled);
    qex::host::RunSession session(clock, config, qex::host::CardConfigFor(options));
    qex::machine::Pc& pc = session.Pc();
    clock.Watch(pc);
    g_pc = &pc;
    g_clock = &clock;
    PageScreen screen(pc, sound, clock, handled, keyMs);
    pc.AddDisplayObserver(&screen);
    // The sound owed up to the run's last instant comes too, as a headless run's WAV file has it.
    session.AddAudioSink(&sound);
    for (const Ticks ms : keyMs) pc.ScheduleKeyPress(ms * qex::machine::kTicksPerMs);

    const qex::host::RunSession::Outcome run = session.RunIntro();
    if (!run.stopped && run.failure.empty()) exitCode = run.exitCode;
    if (!run.failure.empty()) {
      std::fprintf(stderr, "intro: %s\n", run.failure.c_str());
      exitCode = 1;
    }
    pc.RemoveDisplayObserver(&screen);
    if (!run.stopped && clock.Live()) {
      sound.Flush();
      *endedAt = clock.Now();
      break;  // the session's end gives the text screen its colours back
    }
    // The run goes on in the next session, with the text screen as this one left it.
    session.KeepTextScreen();
    if (!run.stopped) {
      // A seek past the run's end: the run ends, as watching on to the end would end it, from
      // its last retrace on (its last frame and the closing text are shown).
      target = qex::machine::RetraceInstant(screen.Retraces());
    } else {
      // A seek: the run starts over, shown from its target on.
      handled = PageSeekNumber();
      target =
          qex::machine::RetraceInstant(static_cast<std::uint64_t>(std::max(0.0, PageSeekTarget())));
    }
    g_pc = nullptr;
    g_clock = nullptr;
  }
  g_pc = nullptr;
  g_clock = nullptr;
  return exitCode;
}

}  // namespace

// The machine's output rate, for the page's AudioContext.
extern "C" EMSCRIPTEN_KEEPALIVE int PageOutputRateHz() {
  return static_cast<int>(qex::machine::kOutputRateHz);
}

int main(int argc, char** argv) {
  qex::host::IntroOptions options;
  std::string error;
  if (!qex::host::ParseIntroOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "intro: %s\n", error.c_str());
    PageEnded(0, 2);
    return 2;
  }
  // The page shows the text screen as a terminal would: cleared and coloured.
  FILE* textScreen = fopencookie(nullptr, "w", {nullptr, &WriteText, nullptr, nullptr});
  setvbuf(textScreen, nullptr, _IONBF, 0);
  qex::machine::PcConfig config = qex::host::PcConfigFor(options);
  config.consoleOut = textScreen;
  config.consoleIsTerminal = true;

  Ticks endedAt = 0;
  const int exitCode = PlayPage(options, config, &endedAt);
  std::fclose(textScreen);
  PageEnded(Seconds(endedAt), exitCode);
  return exitCode;
}
