#pragma once
// The sound card's port trace: every access to the card's ports, one line each,
// "<output sample> <in|out><8|16> <port> <value>" in hexadecimal, the time counted in 44,100 Hz
// output samples since the start. A run can be replayed from it, and two runs diffed.
//
// Called on the bus, from whichever context makes the access (one at a time).
#include <cstdio>

#include "machine/gf1.h"
#include "machine/io_bus.h"
#include "machine/pit.h"

namespace qex::host {

class Gf1PortTrace : public machine::IoObserver {
 public:
  Gf1PortTrace(std::FILE* out, const machine::Gf1& card, const machine::TimeSource& time)
      : out_(out), card_(card), time_(time) {}
  void OnAccess(std::uint16_t port, int width, bool isWrite, std::uint16_t value) override;

 private:
  std::FILE* out_;
  const machine::Gf1& card_;
  const machine::TimeSource& time_;
};

}  // namespace qex::host
