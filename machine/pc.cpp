#include "machine/pc.h"

#include <algorithm>

namespace qex::machine {

Pc::Pc(Clock& clock, const PcConfig& config)
    : console(config.consoleOut, config.consoleIsTerminal),
      pit(*this),
      heap(config.heapBytes),
      files(config.dataDirectory),
      clock_(clock),
      waitsRunTimerContext_(config.waitsRunTimerContext),
      startTimeOfDay_(config.timeOfDayHundredths % 8'640'000) {
  bus.Map(Pit::kChannel0Port, Pit::kControlPort, &pit);
  bus.Map(InterruptController::kCommandPort, InterruptController::kCommandPort, &pic);
  pic.SetTimerVector({&Pc::BiosTimerHandler, this});
  timerContextDoneUntil_ = clock_.Now();
}

Pc::~Pc() = default;

Ticks Pc::Now() const {
  return inTimerContext_ ? timerContextNow_ : clock_.Now();
}

void Pc::BiosTimerHandler(void* context) {
  // The BIOS handler of interrupt 8: counts the time of day and acknowledges the controller.
  Pc& pc = *static_cast<Pc*>(context);
  ++pc.biosTicks_;
  pc.bus.Out8(InterruptController::kCommandPort, InterruptController::kEndOfInterrupt);
}

std::uint32_t Pc::TimeOfDayHundredths() const {
  // One BIOS tick is 65,536 timer clocks.
  const std::uint64_t elapsed = biosTicks_ * 65'536ULL * 100ULL / 1'193'180ULL;
  return static_cast<std::uint32_t>((startTimeOfDay_ + elapsed) % 8'640'000ULL);
}

void Pc::RunTimerContextUntil(Ticks t) {
  inTimerContext_ = true;
  for (Ticks expiry = pit.NextExpiry(); expiry <= t; expiry = pit.NextExpiry()) {
    soundSource_->RenderUntil(expiry, audioSink_);
    timerContextNow_ = expiry;
    pit.Expire();
    pic.RaiseTimerRequest();
  }
  soundSource_->RenderUntil(t, audioSink_);
  timerContextNow_ = t;
  timerContextDoneUntil_ = std::max(timerContextDoneUntil_, t);
  inTimerContext_ = false;
}

void Pc::TakeEventsUntil(Ticks t) {
  // Events at the same instant: the timer context first, then key presses, then the retrace
  // snapshot, so that a snapshot shows everything that happened at its instant.
  for (;;) {
    const Ticks retrace = RetraceInstant(retraces_ + 1);
    const Ticks key = keyPresses_.empty() ? ~Ticks{0} : keyPresses_.front();
    const Ticks next = std::min(retrace, key);
    if (next > t) break;
    clock_.SleepUntil(next);
    if (waitsRunTimerContext_) RunTimerContextUntil(next);
    if (key == next) {
      keyPresses_.erase(keyPresses_.begin());
      keyboard.Press();
      continue;
    }
    ++retraces_;
    for (DisplayObserver* o : displayObservers_) o->OnRetrace(retraces_, next, vga);
  }
}

void Pc::WaitUntil(Ticks t) {
  TakeEventsUntil(t);
  clock_.SleepUntil(t);
  if (waitsRunTimerContext_) RunTimerContextUntil(t);
}

void Pc::SetVideoMode(std::uint8_t mode) {
  vga.SetMode(mode);
  if (mode == Vga::kModeText) console.ClearScreen();
  for (DisplayObserver* o : displayObservers_) o->OnModeSet(mode);
}

void Pc::ScheduleKeyPress(Ticks when) {
  keyPresses_.insert(std::upper_bound(keyPresses_.begin(), keyPresses_.end(), when), when);
  // A press at or before the present is in the buffer at once.
  TakeEventsUntil(clock_.Now());
}

void Pc::NoteKeyQuery() {
  if (keyQueryHook_ != nullptr) keyQueryHook_(*this, keyQueryContext_);
}

void Pc::RemoveDisplayObserver(DisplayObserver* observer) {
  std::erase(displayObservers_, observer);
}

}  // namespace qex::machine
