/*
 * A recorder observes its bus for exactly its own lifetime and appends each reported access to a
 * list. The free functions build the same struct, so a test compares whole lists with == and a
 * mismatch prints readably.
 */
#pragma once
// Records every port access on a bus, in order, for tests that check what was written where.
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <vector>

#include "machine/io_bus.h"

namespace qex::test {

struct PortAccess {
  std::uint16_t port;
  int width;  // 8 or 16
  bool isWrite;
  std::uint16_t value;
  bool operator==(const PortAccess&) const = default;
};

// GoogleTest finds this by argument-dependent lookup. A 16-bit write prints as "out16 0x304
// 0x1234".
inline void PrintTo(const PortAccess& a, std::ostream* os) {
  char text[64];
  if (a.width == 16)
    std::snprintf(text, sizeof text, "%s16 0x%03X 0x%04X", a.isWrite ? "out" : "in", a.port,
                  a.value);
  else
    std::snprintf(text, sizeof text, "%s8 0x%03X 0x%02X", a.isWrite ? "out" : "in", a.port,
                  a.value);
  *os << text;
}

class PortRecorder final : public machine::IoObserver {
 public:
  // The bus must outlive the recorder, whose destructor calls it.
  explicit PortRecorder(machine::IoBus& bus) : bus_(bus) { bus_.AddObserver(this); }
  ~PortRecorder() override { bus_.RemoveObserver(this); }
  // The bus holds this object's address; a copy would not be registered, yet its destructor would
  // try to remove itself.
  PortRecorder(const PortRecorder&) = delete;
  PortRecorder& operator=(const PortRecorder&) = delete;

  void OnAccess(std::uint16_t port, int width, bool isWrite, std::uint16_t value) override {
    accesses_.push_back({port, width, isWrite, value});
  }
  // Refers to the live list: later accesses extend it and Clear empties it.
  const std::vector<PortAccess>& Accesses() const { return accesses_; }
  void Clear() { accesses_.clear(); }

 private:
  machine::IoBus& bus_;
  std::vector<PortAccess> accesses_;
};

// Shorthands for expected accesses.
inline PortAccess Out8(std::uint16_t port, std::uint8_t value) {
  return {port, 8, true, value};
}
inline PortAccess Out16(std::uint16_t port, std::uint16_t value) {
  return {port, 16, true, value};
}
inline PortAccess In8(std::uint16_t port, std::uint8_t value) {
  return {port, 8, false, value};
}

}  // namespace qex::test
