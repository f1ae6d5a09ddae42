#pragma once
// The PC timer's interrupt: entry 8 of the vector table, channel 0 of the timer, the interrupt
// flag. The handler runs in the timer context and never concurrently with itself.
#include <cstdint>

namespace qex {

// An entry of the vector table: the handler's entry with the context it runs on (the BIOS's own
// handler needs one; the intro's handler is a plain function, see HandlerVector).
struct TimerVector {
  void (*entry)(void* context) = nullptr;
  void* context = nullptr;
  friend bool operator==(const TimerVector&, const TimerVector&) = default;
};

TimerVector GetTimerVector();
void SetTimerVector(TimerVector vector);
// The vector of a plain handler function.
TimerVector HandlerVector(void (*handler)());

// Port 0x43 := 0x36 (channel 0, low then high byte, mode 3, binary), port 0x40 := low byte, then
// port 0x40 := high byte. A divisor of 0 counts 65,536: the standard 18.2 ticks a second.
void SetTimerDivisor(std::uint16_t divisor);

void DisableInterrupts();
void EnableInterrupts();

}  // namespace qex
