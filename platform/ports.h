#pragma once
// The processor's port instructions on the I/O bus. A port no device answers reads 0xFF.
#include <cstddef>
#include <cstdint>

#include "machine/port_write.h"

namespace qex {

void PortOut8(std::uint16_t port, std::uint8_t value);
void PortOut16(std::uint16_t port, std::uint16_t value);
std::uint8_t PortIn8(std::uint16_t port);
std::uint16_t PortIn16(std::uint16_t port);

// Port writes one after another, each as PortOut8 or PortOut16 (by its width) makes it: the same
// accesses in the same order, handed over together so that a device takes them faster.
using PortWrite = machine::PortWrite;
void PortOutRun(const PortWrite* writes, std::size_t count);

}  // namespace qex
