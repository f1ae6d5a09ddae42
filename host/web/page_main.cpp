// The intro in a web page: the main thread runs it (with Asyncify, so that its waits can give
// the browser its turn), on a virtual clock paced by the sound the page's AudioWorklet actually
// plays. Every wait first runs the timer context as in a headless run, so the frames and the
// sound are exactly those of `intro --headless` with the same seed and key times; the clock only
// holds a wait back while its instant is more than a lead ahead of the sound heard.
//
// The page (page.js) hands over: the command line (--seed, --key-at), the data files in /data,
// the sound's position, the keys pressed. It gets: each retrace's frame and DAC, the sound in
// blocks, the text screen's output and the mode switches, each with its instant, and the end.
// Nothing here calls the page back while the intro is suspended in a wait: the page only counts
// the keys, and they are taken at the next retrace.
#include <emscripten.h>
#include <stdio.h>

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

// The sound as the timer context makes it, handed to the page in blocks.
class PageSoundSink : public qex::machine::AudioSink {
 public:
  void WriteFrames(const std::int16_t* interleaved, std::size_t frames) override {
    samples_.insert(samples_.end(), interleaved, interleaved + frames * 2);
  }
  void Flush() {
    if (samples_.empty()) return;
    PageSound(samples_.data(), static_cast<int>(samples_.size() / 2));
    samples_.clear();
  }

 private:
  std::vector<std::int16_t> samples_;
};

class PacedClock : public qex::machine::Clock {
 public:
  explicit PacedClock(PageSoundSink& sound) : sound_(sound) {}
  Ticks Now() const override { return now_; }
  void SleepUntil(Ticks t) override {
    if (t <= now_) return;
    sound_.Flush();
    for (;;) {
      // Held at a retrace (for a look at the frame), the intro does not pass it.
      const int hold = PageHoldRetrace();
      const bool held = hold > 0 && t > qex::machine::RetraceInstant(static_cast<unsigned>(hold));
      const double ahead = Seconds(t) - PageSoundSeconds();
      if (!held && ahead <= kLeadSeconds) break;
      // Sleeps about until the sound catches up (a paused page's sound does not move).
      const double ms = held ? 20 : (ahead - kLeadSeconds) * 1000;
      emscripten_sleep(static_cast<unsigned>(ms < 2 ? 2 : ms > 20 ? 20 : ms));
      lastYield_ = emscripten_get_now();
    }
    // Running ahead without waiting (the page's fast mode), it still lets the page draw and
    // take events now and then.
    if (emscripten_get_now() - lastYield_ > 25) {
      emscripten_sleep(0);
      lastYield_ = emscripten_get_now();
    }
    now_ = t;
  }

 private:
  PageSoundSink& sound_;
  Ticks now_ = 0;
  double lastYield_ = 0;
};

// Each retrace's frame to the page, with the keys pressed since the last one.
class PageScreen : public qex::machine::DisplayObserver {
 public:
  PageScreen(qex::machine::Pc& pc, PageSoundSink& sound) : pc_(pc), sound_(sound) {}
  void OnRetrace(std::uint64_t k, Ticks when, const qex::machine::Vga& vga) override {
    // A key comes at the first whole millisecond after the retrace, where --key-at would put
    // it: the same press in a headless run gives the same run.
    for (int keys = PageTakeKeys(); keys > 0; --keys) {
      const Ticks ms = when / qex::machine::kTicksPerMs + 1;
      pc_.ScheduleKeyPress(ms * qex::machine::kTicksPerMs);
      PageKeyTaken(static_cast<double>(ms));
    }
    sound_.Flush();
    PageFrame(static_cast<double>(k), vga.Window(), vga.Palette().Entries().data());
  }
  void OnModeSet(std::uint8_t mode) override { PageMode(Seconds(pc_.Now()), mode); }

 private:
  qex::machine::Pc& pc_;
  PageSoundSink& sound_;
};

qex::machine::Pc* g_pc = nullptr;

// The text screen's bytes, with the instant at which the intro wrote them.
ssize_t WriteText(void*, const char* text, size_t length) {
  PageText(g_pc != nullptr ? Seconds(g_pc->Now()) : 0.0, text, static_cast<int>(length));
  return static_cast<ssize_t>(length);
}

}  // namespace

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

  PageSoundSink sound;
  PacedClock clock(sound);
  int exitCode = 0;
  {
    qex::host::RunSession session(clock, config, qex::host::CardConfigFor(options));
    qex::machine::Pc& pc = session.Pc();
    g_pc = &pc;
    PageScreen screen(pc, sound);
    pc.AddDisplayObserver(&screen);
    // The sound owed up to the run's last instant comes too, as a headless run's WAV file has it.
    session.AddAudioSink(&sound);
    if (options.keyAtMs) pc.ScheduleKeyPress(*options.keyAtMs * qex::machine::kTicksPerMs);
    const qex::host::RunSession::Outcome run = session.RunIntro();
    exitCode = run.exitCode;
    if (!run.failure.empty()) {
      std::fprintf(stderr, "intro: %s\n", run.failure.c_str());
      exitCode = 1;
    }
    sound.Flush();
  }  // detached, and the text screen's colours given back
  g_pc = nullptr;
  std::fclose(textScreen);
  PageEnded(Seconds(clock.Now()), exitCode);
  return exitCode;
}
