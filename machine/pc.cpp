/*
 * Moves the machine through time by merging retraces and scheduled key presses in order, bringing
 * the timer context up to each one first. WaitUntil drives this; the timer context in turn walks
 * the timer's expiries, rendering sound before each interrupt request. Port, flag and vector
 * accesses enter that context through AsTimerContext. Inside it, Now reads a stored instant
 * instead of the clock, so device code sees one fixed time.
 */
#include "machine/pc.h"

#include <algorithm>
#include <cassert>

namespace qex::machine {

namespace {
// The machine is in the timer context at an instant for as long as this lives.
class TimerContextScope {
 public:
  TimerContextScope(bool& inside, Ticks& now, Ticks at) : inside_(inside) {
    now = at;
    inside_ = true;
  }
  // Clears the flag rather than restoring it, also when an exception unwinds, so scopes must not
  // nest.
  ~TimerContextScope() { inside_ = false; }
  TimerContextScope(const TimerContextScope&) = delete;
  TimerContextScope& operator=(const TimerContextScope&) = delete;

 private:
  bool& inside_;
};
}  // namespace

Pc::Pc(Clock& clock, const PcConfig& config)
    : console(config.consoleOut, config.consoleIsTerminal),
      pit(*this),
      heap(config.heapBytes),
      files(config.dataDirectory),
      clock_(clock),
      timerContextDoneUntil_(clock.Now()),
      startTimeOfDay_(config.timeOfDayHundredths % 8'640'000) {
  bus.Map(Pit::kChannel0Port, Pit::kControlPort, &pitPorts_);
  bus.Map(InterruptController::kCommandPort, InterruptController::kCommandPort, &picPorts_);
  pic.SetTimerVector({&Pc::BiosTimerHandler, this});
}

Pc::~Pc() = default;

Ticks Pc::Now() const {
  return inTimerContext_ ? timerContextNow_ : clock_.Now();
}

template <typename F>
auto Pc::AsTimerContext(F f) {
  // Already inside, f runs in place: a second scope would replace the instant of the expiry being
  // handled and clear the flag too early.
  if (inTimerContext_) return f();
  TimerContextScope scope(inTimerContext_, timerContextNow_, clock_.Now());
  return f();
}

void Pc::TimerContextPorts::Out8(std::uint16_t port, std::uint8_t value) {
  pc_.AsTimerContext([&] { device_.Out8(port, value); });
}

std::uint8_t Pc::TimerContextPorts::In8(std::uint16_t port) {
  return pc_.AsTimerContext([&] { return device_.In8(port); });
}

void Pc::DisableInterrupts() {
  AsTimerContext([&] { pic.DisableInterrupts(); });
}

void Pc::EnableInterrupts() {
  AsTimerContext([&] { pic.EnableInterrupts(); });
}

InterruptVector Pc::TimerVector() {
  return AsTimerContext([&] { return pic.TimerVector(); });
}

void Pc::SetTimerVector(InterruptVector vector) {
  AsTimerContext([&] { pic.SetTimerVector(vector); });
}

void Pc::BiosTimerHandler(void* context) {
  // The BIOS handler of interrupt 8: counts the time of day and acknowledges the controller.
  Pc& pc = *static_cast<Pc*>(context);
  pc.biosTicks_.fetch_add(1, std::memory_order_relaxed);
  pc.bus.Out8(InterruptController::kCommandPort, InterruptController::kEndOfInterrupt);
}

// Multiplying before dividing keeps the fraction of a tick's 5.49 hundredths: 18 ticks give 98.
// The sum wraps at midnight, so 8,639,990 plus 98 reads as 88.
std::uint32_t Pc::TimeOfDayHundredths() const {
  // One BIOS tick is 65,536 timer clocks.
  const std::uint64_t elapsed =
      biosTicks_.load(std::memory_order_relaxed) * 65'536ULL * 100ULL / 1'193'180ULL;
  return static_cast<std::uint32_t>((startTimeOfDay_ + elapsed) % 8'640'000ULL);
}

void Pc::RunTimerContextUntil(Ticks t) {
  assert(!inTimerContext_ && "the timer context does not run itself");
  TimerContextScope scope(inTimerContext_, timerContextNow_, timerContextDoneUntil_);
  // NextExpiry is read anew each round because a handler may reprogram the timer; a stopped
  // channel gives kNever, which ends the loop.
  for (Ticks expiry = pit.NextExpiry(); expiry <= t; expiry = pit.NextExpiry()) {
    soundSource_->RenderUntil(expiry, audioSink_);
    timerContextNow_ = std::max(timerContextNow_, expiry);
    // Reload before raising the request: the handler may write a new count, and Expire must not
    // then shift the period it started.
    pit.Expire();
    pic.RaiseTimerRequest();
  }
  soundSource_->RenderUntil(t, audioSink_);
  timerContextNow_ = std::max(timerContextNow_, t);
  timerContextDoneUntil_ = timerContextNow_;
}

void Pc::RequestStop() {
  // The flag goes up before the cancel, so a sleep that Cancel ends finds it set.
  stopRequested_.store(true);
  clock_.Cancel();
}

void Pc::ThrowIfStopped() const {
  if (stopRequested_.load()) throw RunStopped{};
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
    ThrowIfStopped();
    RunTimerContextUntil(next);
    // With a key and a retrace both at 375,851,700, this pass takes the key and a later one the
    // retrace.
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
  ThrowIfStopped();
  TakeEventsUntil(t);
  clock_.SleepUntil(t);
  // A cancelled sleep can return before t; this check keeps the timer context from running ahead
  // to t.
  ThrowIfStopped();
  RunTimerContextUntil(t);
}

void Pc::SetVideoMode(std::uint8_t mode) {
  vga.SetMode(mode);
  if (mode == Vga::kModeText) console.ClearScreen();
  for (DisplayObserver* o : displayObservers_) o->OnModeSet(mode);
}

// Also takes retraces already due, so observers may be called from here and RunStopped may be
// thrown.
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
