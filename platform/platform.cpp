// The platform operations on the attached software PC.
#include <cassert>

#include "platform/binding/machine_binding.h"
#include "platform/files.h"
#include "platform/heap.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "platform/run_error.h"
#include "platform/text_screen.h"
#include "platform/time.h"
#include "platform/timer.h"
#include "platform/video.h"

namespace qex {

namespace {
// Null until a front end attaches a machine. It is a borrowed pointer: nothing here creates or
// deletes the machine, so it must outlive its attachment.
machine::Pc* attached = nullptr;
}

// Only swaps the pointer, so the machine keeps its state; passing null detaches it.
void AttachMachine(machine::Pc* pc) {
  attached = pc;
}

// The check is an assert, absent when NDEBUG is defined, so attaching first is the caller's duty.
machine::Pc& Machine() {
  assert(attached != nullptr && "no machine attached");
  return *attached;
}

namespace {

// Entry and context travel together in both directions, so a vector read with GetTimerVector can
// later be handed back through SetTimerVector unchanged.
machine::InterruptVector ToMachine(TimerVector vector) {
  return {vector.entry, vector.context};
}
TimerVector FromMachine(machine::InterruptVector vector) {
  return {vector.entry, vector.context};
}

}  // namespace

// Video.
void SetVideoMode(std::uint8_t mode) {
  Machine().SetVideoMode(mode);
}
std::uint8_t GetVideoMode() {
  return Machine().vga.Mode();
}

// The target is worked out from the clock at the moment of the call, not from the previous wait,
// so a caller that overruns a frame waits for the next retrace and does not catch up.
void WaitRetrace() {
  machine::Pc& pc = Machine();
  pc.WaitUntil(machine::NextRetraceAfter(pc.GetClock().Now()));
}

std::uint8_t* VideoWindow() {
  return Machine().vga.Window();
}
void DacSetWriteIndex(std::uint8_t index) {
  Machine().vga.Palette().SetWriteIndex(index);
}
void DacWrite(std::uint8_t value) {
  Machine().vga.Palette().Write(value);
}
void DacWrite(const std::uint8_t* values, std::size_t count) {
  Machine().vga.Palette().Write(values, count);
}
void DacSetReadIndex(std::uint8_t index) {
  Machine().vga.Palette().SetReadIndex(index);
}
std::uint8_t DacRead() {
  return Machine().vga.Palette().Read();
}

// Text screen, keyboard and time.
void SetTextColour(int colour) {
  Machine().console.SetTextColour(colour);
}
void WriteLine(std::string_view text) {
  Machine().console.WriteLine(text);
}

bool KeyWaiting() {
  machine::Pc& pc = Machine();
  // A key script started from the query takes the presses due so far, which may end the run.
  pc.NoteKeyQuery();
  // Asked after NoteKeyQuery, so that a press the script has just delivered counts in this answer.
  return pc.keyboard.KeyWaiting();
}

// The deadline counts from the call, so time spent between two delays adds to the total. The
// conversion to Ticks comes before the multiplication, which is therefore done in the clock's own
// type.
void DelayMs(std::uint32_t ms) {
  machine::Pc& pc = Machine();
  pc.WaitUntil(pc.GetClock().Now() + machine::Ticks{ms} * machine::kTicksPerMs);
}

std::uint32_t TimeOfDayHundredths() {
  return Machine().TimeOfDayHundredths();
}

// Files.
FileHandle OpenFile(std::string_view name) {
  return Machine().files.Open(name);
}
void CloseFile(FileHandle file) {
  Machine().files.Close(file);
}
std::uint32_t FileSize(FileHandle file) {
  return Machine().files.Size(file);
}
std::uint32_t FilePosition(FileHandle file) {
  return Machine().files.Position(file);
}
void SeekFile(FileHandle file, std::uint32_t position) {
  Machine().files.Seek(file, position);
}
bool EndOfFile(FileHandle file) {
  return Machine().files.AtEnd(file);
}

std::size_t BlockRead(FileHandle file, void* buffer, std::size_t count) {
  return Machine().files.Read(file, buffer, count);
}

// A short read throws after the bytes that were there have been requested into the buffer: with
// 500 bytes left, asking for 768 ends in error 100. The caller's following lines, its CloseFile
// included, do not run.
void BlockReadExact(FileHandle file, void* buffer, std::size_t count, const char* place) {
  if (BlockRead(file, buffer, count) != count) RaiseRunError(kErrorShortRead, place);
}

// Heap.
void* GetMem(std::size_t bytes, const char* place) {
  void* block = Machine().heap.Allocate(bytes);
  if (block == nullptr) RaiseRunError(kErrorHeapExhausted, place);
  return block;
}

void FreeMem(void* block) {
  Machine().heap.Release(block);
}

// Ports.
void PortOut8(std::uint16_t port, std::uint8_t value) {
  Machine().bus.Out8(port, value);
}
void PortOut16(std::uint16_t port, std::uint16_t value) {
  Machine().bus.Out16(port, value);
}
std::uint8_t PortIn8(std::uint16_t port) {
  return Machine().bus.In8(port);
}
std::uint16_t PortIn16(std::uint16_t port) {
  return Machine().bus.In16(port);
}
void PortOutRun(const PortWrite* writes, std::size_t count) {
  Machine().bus.OutRun(writes, count);
}

// Timer and interrupts.
TimerVector GetTimerVector() {
  return FromMachine(Machine().TimerVector());
}
void SetTimerVector(TimerVector vector) {
  Machine().SetTimerVector(ToMachine(vector));
}

// The lambda captures nothing, so it converts to the plain entry pointer that TimerVector holds.
// The context is the function's address, not an object, so nothing has to be kept alive or freed.
TimerVector HandlerVector(void (*handler)()) {
  // The handler itself travels as the context of a trampoline that calls it.
  return {[](void* context) { reinterpret_cast<void (*)()>(context)(); },
          reinterpret_cast<void*>(handler)};
}

// The control byte must go first, since it makes the channel expect a low byte and then a high
// one. A divisor of 11,932 (0x2E9C) sends 0x9C, then 0x2E.
void SetTimerDivisor(std::uint16_t divisor) {
  PortOut8(machine::Pit::kControlPort, 0x36);
  PortOut8(machine::Pit::kChannel0Port, static_cast<std::uint8_t>(divisor & 0xFF));
  PortOut8(machine::Pit::kChannel0Port, static_cast<std::uint8_t>(divisor >> 8));
}

void DisableInterrupts() {
  Machine().DisableInterrupts();
}
void EnableInterrupts() {
  Machine().EnableInterrupts();
}

}  // namespace qex
