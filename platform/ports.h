#pragma once
// The processor's port instructions on the I/O bus. A port no device answers reads 0xFF.
#include <cstdint>

namespace qex {

void PortOut8(std::uint16_t port, std::uint8_t value);
void PortOut16(std::uint16_t port, std::uint16_t value);
std::uint8_t PortIn8(std::uint16_t port);
std::uint16_t PortIn16(std::uint16_t port);

}  // namespace qex
