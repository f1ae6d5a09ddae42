#pragma once
// The CPU's interrupt flag, entry 8 of the interrupt vector table, and the part of the 8259
// interrupt controller that IRQ 0 uses: its request latch, its in-service bit and the
// end-of-interrupt command (0x20 to port 0x20).
//
// A request that comes while the flag is clear, or while IRQ 0 is still in service, is held;
// one request at most is held, as on the PC. The handler runs to its end before another one starts.
#include <cstdint>

#include "machine/io_bus.h"

namespace qex::machine {

// An interrupt vector: the handler's entry with the context it runs on (the machine's own BIOS
// handler needs one; the intro's handler is a plain function).
struct InterruptVector {
  void (*entry)(void* context) = nullptr;
  void* context = nullptr;
  friend bool operator==(const InterruptVector&, const InterruptVector&) = default;
};

class InterruptController : public IoDevice {
 public:
  static constexpr std::uint16_t kCommandPort = 0x20;
  static constexpr std::uint8_t kEndOfInterrupt = 0x20;

  void Out8(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t In8(std::uint16_t port) override;

  InterruptVector TimerVector() const { return timerVector_; }
  void SetTimerVector(InterruptVector vector) { timerVector_ = vector; }

  void DisableInterrupts() { interruptsEnabled_ = false; }
  // Setting the flag delivers a held request at once.
  void EnableInterrupts();
  bool InterruptsEnabled() const { return interruptsEnabled_; }

  // The timer's output: latch a request for IRQ 0 and deliver it if the CPU takes it now.
  void RaiseTimerRequest();

  bool TimerInService() const { return inService_; }
  bool TimerRequestHeld() const { return requestHeld_; }
  std::uint64_t DeliveredCount() const { return delivered_; }

 private:
  void DeliverHeldRequest();

  InterruptVector timerVector_;
  bool interruptsEnabled_ = true;
  bool requestHeld_ = false;
  bool inService_ = false;
  bool inHandler_ = false;
  std::uint64_t delivered_ = 0;
};

}  // namespace qex::machine
