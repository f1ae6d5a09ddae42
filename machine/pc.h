#pragma once
// The software PC: one of each device the intro talks to, the machine's time, and the two
// contexts. The intro runs on the intro thread; the timer interrupt's handler runs in the timer
// context, which renders the sound card's output up to each timer expiry and raises IRQ 0 there.
//
// The intro thread drives both contexts, in every front end: each wait advances the virtual
// clock (work takes no time) and runs the timer context up to each instant on the way, so the
// frames and the sound are the same on every run and every host. A front end paces the run
// through its clock (Clock::SleepUntil holds a wait back until the host's time has come), never
// drives it.
//
// Thread contract: the intro thread owns the whole machine, its devices, the timer context and
// the card included. RequestStop, StopRequested and TimeOfDayHundredths: any thread.
#include <atomic>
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
#include "machine/run_stopped.h"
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
};

class Pc : public TimeSource {
 public:
  Pc(Clock& clock, const PcConfig& config);
  ~Pc() override;
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  // The instant of the context that runs: in the timer context, the instant it has reached;
  // elsewhere the clock's now.
  Ticks Now() const override;

  // Returns at t, having taken every retrace and key press on the way and run the timer context
  // up to each of those instants. Throws RunStopped once a stop was requested.
  void WaitUntil(Ticks t);
  // Never from inside the timer context: runs the timer context to t. Every timer expiry up to
  // t, in order; at each one the sound owed up to it is rendered first, then IRQ 0 is raised.
  // Finally the sound is rendered up to t.
  void RunTimerContextUntil(Ticks t);
  // Any thread: the intro thread's waits end at once with RunStopped, now and from now on.
  void RequestStop();
  bool StopRequested() const { return stopRequested_.load(); }

  // The interrupt flag and vector 8. Setting the flag delivers a held request at once, in the
  // timer context at this instant.
  void DisableInterrupts();
  void EnableInterrupts();
  InterruptVector TimerVector();
  void SetTimerVector(InterruptVector vector);

  // BIOS video service 00h.
  void SetVideoMode(std::uint8_t mode);
  std::uint64_t RetraceCount() const { return retraces_; }

  // Any thread: the time of day kept by the BIOS timer handler, in hundredths of a second since
  // midnight. It stands still while another handler owns interrupt 8.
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
  // Set up before the timer context runs.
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
  // Maps the timer and the interrupt controller on the bus so that their accesses run as the
  // timer context at the present instant (see AsTimerContext).
  class TimerContextPorts : public IoDevice {
   public:
    TimerContextPorts(Pc& pc, IoDevice& device) : pc_(pc), device_(device) {}
    void Out8(std::uint16_t port, std::uint8_t value) override;
    std::uint8_t In8(std::uint16_t port) override;

   private:
    Pc& pc_;
    IoDevice& device_;
  };

  static void BiosTimerHandler(void* context);
  void TakeEventsUntil(Ticks t);
  void ThrowIfStopped() const;
  // Runs f as the timer context: from outside it, at the clock's now, so that a handler that f
  // delivers (a held request let through by the interrupt flag) sees that instant.
  template <typename F>
  auto AsTimerContext(F f);

  Clock& clock_;
  bool inTimerContext_ = false;
  Ticks timerContextNow_ = 0;  // in the timer context: the instant it has reached
  Ticks timerContextDoneUntil_ = 0;
  std::atomic<bool> stopRequested_{false};
  std::uint64_t retraces_ = 0;
  std::uint32_t startTimeOfDay_;
  std::atomic<std::uint64_t> biosTicks_{0};
  std::vector<Ticks> keyPresses_;  // sorted, still to come
  void (*keyQueryHook_)(Pc&, void*) = nullptr;
  void* keyQueryContext_ = nullptr;
  std::vector<DisplayObserver*> displayObservers_;
  SilentSource silence_;
  SoundSource* soundSource_ = &silence_;
  AudioSink* audioSink_ = nullptr;
  TimerContextPorts pitPorts_{*this, pit};
  TimerContextPorts picPorts_{*this, pic};
};

}  // namespace qex::machine
