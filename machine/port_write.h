#pragma once
// One write of a run of port writes: the processor's port instructions one after another, handed
// to the bus together (IoBus::OutRun). The platform hands this very type on (platform/ports.h).
#include <cstdint>

namespace qex::machine {

struct PortWrite {
  std::uint16_t port;
  std::uint16_t value;
  std::uint8_t width;  // 8 or 16
};

}  // namespace qex::machine
