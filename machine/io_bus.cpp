#include "machine/io_bus.h"

#include <algorithm>
#include <stdexcept>

namespace qex::machine {

void IoDevice::Out16(std::uint16_t port, std::uint16_t value) {
  Out8(port, static_cast<std::uint8_t>(value & 0xFF));
  Out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

std::uint16_t IoDevice::In16(std::uint16_t port) {
  const std::uint16_t low = In8(port);
  const std::uint16_t high = In8(static_cast<std::uint16_t>(port + 1));
  return static_cast<std::uint16_t>(low | (high << 8));
}

void IoBus::Map(std::uint16_t first, std::uint16_t last, IoDevice* device) {
  if (ranges_.size() >= 0xFFFF) throw std::length_error("too many port mappings on the I/O bus");
  ranges_.push_back({first, last, device});
  if (rangeOfPort_.empty()) rangeOfPort_.assign(std::size_t{1} << 16, 0);
  Claim(ranges_.size() - 1);
}

void IoBus::Unmap(IoDevice* device) {
  std::erase_if(ranges_, [device](const Range& r) { return r.device == device; });
  std::fill(rangeOfPort_.begin(), rangeOfPort_.end(), std::uint16_t{0});
  for (std::size_t i = 0; i < ranges_.size(); ++i) Claim(i);
}

void IoBus::Claim(std::size_t index) {
  const Range& r = ranges_[index];
  for (std::uint32_t port = r.first; port <= r.last; ++port)
    rangeOfPort_[port] = static_cast<std::uint16_t>(index + 1);
}

void IoBus::RemoveObserver(IoObserver* observer) {
  std::erase(observers_, observer);
}

// Out of line, so that an access on a bus without observers (every run but a port trace) is
// only the look-up and the device's call.
__attribute__((noinline)) void IoBus::Notify(std::uint16_t port, int width, bool isWrite,
                                             std::uint16_t value) {
  for (IoObserver* o : observers_) o->OnAccess(port, width, isWrite, value);
}

void IoBus::Out8(std::uint16_t port, std::uint8_t value) {
  if (!observers_.empty()) Notify(port, 8, true, value);
  if (IoDevice* d = Find(port)) d->Out8(port, value);
}

void IoBus::Out16(std::uint16_t port, std::uint16_t value) {
  if (!observers_.empty()) Notify(port, 16, true, value);
  if (IoDevice* d = Find(port)) d->Out16(port, value);
}

std::uint8_t IoBus::In8(std::uint16_t port) {
  IoDevice* d = Find(port);
  const std::uint8_t value = d ? d->In8(port) : 0xFF;
  if (!observers_.empty()) Notify(port, 8, false, value);
  return value;
}

std::uint16_t IoBus::In16(std::uint16_t port) {
  IoDevice* d = Find(port);
  const std::uint16_t value = d ? d->In16(port) : 0xFFFF;
  if (!observers_.empty()) Notify(port, 16, false, value);
  return value;
}

}  // namespace qex::machine
