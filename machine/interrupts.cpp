#include "machine/interrupts.h"

namespace qex::machine {

void InterruptController::Out8(std::uint16_t port, std::uint8_t value) {
  if (port != kCommandPort) return;
  if (value == kEndOfInterrupt) {  // non-specific EOI: IRQ 0 is the only one we model
    inService_ = false;
    DeliverHeldRequest();
  }
}

std::uint8_t InterruptController::In8(std::uint16_t port) {
  // Reading port 0x20 returns the request register by default; bit 0 is IRQ 0.
  if (port == kCommandPort) return requestHeld_ ? 1 : 0;
  return 0xFF;
}

void InterruptController::EnableInterrupts() {
  interruptsEnabled_ = true;
  DeliverHeldRequest();
}

void InterruptController::RaiseTimerRequest() {
  requestHeld_ = true;
  DeliverHeldRequest();
}

void InterruptController::DeliverHeldRequest() {
  // The CPU clears its flag on entry to the handler, and the handler's return (IRET) restores the
  // flags of the interrupted program, whose flag was set. A handler that sets the flag itself
  // (and sends its end-of-interrupt) still is not entered again before it returns: the machine
  // runs one timer context, so a request that comes meanwhile waits for the return.
  while (requestHeld_ && interruptsEnabled_ && !inService_ && !inHandler_) {
    requestHeld_ = false;
    inService_ = true;
    inHandler_ = true;
    interruptsEnabled_ = false;
    ++delivered_;
    if (timerVector_.entry != nullptr) timerVector_.entry(timerVector_.context);
    interruptsEnabled_ = true;
    inHandler_ = false;
  }
}

}  // namespace qex::machine
