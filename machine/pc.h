#pragma once
// The software PC: one of each device the intro talks to, the machine's time, and the two
// contexts. The intro runs on the intro thread; the timer interrupt's handler runs in the timer
// context, which renders the sound card's output up to each timer expiry and raises IRQ 0 there.
//
// Headless, the intro thread drives both contexts: every wait advances the virtual clock and runs
// the timer context up to each instant on the way, so output is the same on every run. The
// desktop front end drives the timer context from its audio thread instead.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "machine/audio.h"
#include "machine/clock.h"
#include "machine/console.h"
#include "machine/files.h"
#include "machine/heap.h"
#include "machine/interrupts.h"
#include "machine/io_bus.h"
#include "machine/keyboard.h"
#include "machine/pit.h"
#include "machine/vga.h"

namespace qex::machine {

// Sees the screen: called on the intro thread.
class DisplayObserver {
 public:
  virtual ~DisplayObserver() = default;
  // The machine reached retrace k (k from 1): the frame as it stands at that instant.
  virtual void OnRetrace(std::uint64_t k, Ticks when, const Vga& vga) = 0;
  virtual void OnModeSet(std::uint8_t /*mode*/) {}
};

struct PcConfig {
  std::filesystem::path dataDirectory = ".";
  std::size_t heapBytes = Heap::kDefaultCapacityBytes;
  // The time of day at power-on, hundredths of a second since midnight.
  std::uint32_t timeOfDayHundredths = 0;
  std::FILE* consoleOut = stdout;
  bool consoleIsTerminal = false;
  // Headless: the intro thread's waits run the timer context. The desktop sets this false and
  // runs it from the audio thread.
  bool waitsRunTimerContext = true;
};

class Pc : public TimeSource {
 public:
  Pc(Clock& clock, const PcConfig& config);
  ~Pc() override;
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  // The instant of the running context.
  Ticks Now() const override;

  // Intro thread: returns at t, having taken every retrace and key press on the way, and (when
  // the waits run it) the timer context up to each of those instants.
  void WaitUntil(Ticks t);
  // Timer context: every timer expiry up to t, in order; at each one the sound owed up to it is
  // rendered first, then IRQ 0 is raised. Finally the sound is rendered up to t.
  void RunTimerContextUntil(Ticks t);

  // BIOS video service 00h.
  void SetVideoMode(std::uint8_t mode);
  std::uint64_t RetraceCount() const { return retraces_; }

  // The time of day kept by the BIOS timer handler, in hundredths of a second since midnight.
  // It stands still while another handler owns interrupt 8.
  std::uint32_t TimeOfDayHundredths() const;

  void ScheduleKeyPress(Ticks when);
  // Called by the intro's key test (the front end's key script can start from it).
  void NoteKeyQuery();
  void SetKeyQueryHook(void (*hook)(Pc&, void*), void* context) {
    keyQueryHook_ = hook;
    keyQueryContext_ = context;
  }

  void AddDisplayObserver(DisplayObserver* observer) { displayObservers_.push_back(observer); }
  void RemoveDisplayObserver(DisplayObserver* observer);

  // The sound card's output; without a card, silence.
  void SetSoundSource(SoundSource* source) { soundSource_ = source ? source : &silence_; }
  SoundSource* GetSoundSource() const { return soundSource_; }
  void SetAudioSink(AudioSink* sink) { audioSink_ = sink; }

  Clock& GetClock() { return clock_; }

  Vga vga;
  Console console;
  Keyboard keyboard;
  IoBus bus;
  Pit pit;
  InterruptController pic;
  Heap heap;
  FileStore files;

 private:
  static void BiosTimerHandler(void* context);
  void TakeEventsUntil(Ticks t);

  Clock& clock_;
  bool waitsRunTimerContext_;
  bool inTimerContext_ = false;
  Ticks timerContextNow_ = 0;
  Ticks timerContextDoneUntil_ = 0;
  std::uint64_t retraces_ = 0;
  std::uint32_t startTimeOfDay_;
  std::uint64_t biosTicks_ = 0;
  std::vector<Ticks> keyPresses_;  // sorted, still to come
  void (*keyQueryHook_)(Pc&, void*) = nullptr;
  void* keyQueryContext_ = nullptr;
  std::vector<DisplayObserver*> displayObservers_;
  SilentSource silence_;
  SoundSource* soundSource_ = &silence_;
  AudioSink* audioSink_ = nullptr;
};

}  // namespace qex::machine
