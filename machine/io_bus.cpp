/*
 * Routes each port access through a table that holds, for every port, an index into ranges_, whose
 * entry 0 has no device. Map and Unmap change ranges_ and then bring the table back in step
 * through Claim. While observers are present, writes go through ObservedOut, which reports before
 * the device acts; reads report afterwards, once the value is known. IoDevice's defaults reduce
 * runs to single writes and wide accesses to byte calls.
 */
#include "machine/io_bus.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace qex::machine {

void IoDevice::Out16(std::uint16_t port, std::uint16_t value) {
  Out8(port, static_cast<std::uint8_t>(value & 0xFF));
  Out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

std::uint16_t IoDevice::In16(std::uint16_t port) {
  // Two statements fix the order, low port first, which one expression would not; bytes 0x34 and
  // 0x12 give 0x1234.
  const std::uint16_t low = In8(port);
  const std::uint16_t high = In8(static_cast<std::uint16_t>(port + 1));
  return static_cast<std::uint16_t>(low | (high << 8));
}

void IoDevice::OutRun(const PortWrite* writes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (writes[i].width == 16)
      Out16(writes[i].port, writes[i].value);
    else
      Out8(writes[i].port, static_cast<std::uint8_t>(writes[i].value));
  }
}

IoBus::IoBus()
    : ranges_{{0, 0, nullptr}},
      rangeOfPort_(static_cast<std::uint16_t*>(std::calloc(std::size_t{1} << 16, 2))) {
  if (!rangeOfPort_) throw std::bad_alloc();
}

void IoBus::Map(std::uint16_t first, std::uint16_t last, IoDevice* device) {
  // An index has to fit the table's 16 bits: the last mapping accepted gets 0xFFFF.
  if (ranges_.size() > 0xFFFF) throw std::length_error("too many port mappings on the I/O bus");
  ranges_.push_back({first, last, device});
  Claim(ranges_.size() - 1);
}

void IoBus::Unmap(IoDevice* device) {
  // The device's ports answer nobody, then every mapping left claims its ports again in order
  // (their indices move up): only the ports of mappings are written.
  for (std::size_t i = 1; i < ranges_.size(); ++i)
    if (ranges_[i].device == device)
      std::fill(&rangeOfPort_[ranges_[i].first], &rangeOfPort_[ranges_[i].last] + 1,
                std::uint16_t{0});
  // Later entries move down, so the table is stale until the Claim loop below: with mappings at 1,
  // 2 and 3, removing the first leaves the others at 1 and 2.
  std::erase_if(ranges_, [device](const Range& r) { return r.device == device; });
  if (ranges_.empty() || ranges_.front().device != nullptr)
    ranges_.insert(ranges_.begin(), Range{0, 0, nullptr});  // Unmap(nullptr) took it
  for (std::size_t i = 1; i < ranges_.size(); ++i) Claim(i);
}

void IoBus::Claim(std::size_t index) {
  const Range& r = ranges_[index];
  // The counter is wider than a port: at last = 0xFFFF a 16-bit one would wrap to 0 and never end.
  for (std::uint32_t port = r.first; port <= r.last; ++port)
    rangeOfPort_[port] = static_cast<std::uint16_t>(index);
}

void IoBus::RemoveObserver(IoObserver* observer) {
  std::erase(observers_, observer);
}

void IoBus::Notify(std::uint16_t port, int width, bool isWrite, std::uint16_t value) {
  for (IoObserver* o : observers_) o->OnAccess(port, width, isWrite, value);
}

__attribute__((noinline)) void IoBus::ObservedOut(std::uint16_t port, int width,
                                                  std::uint16_t value) {
  Notify(port, width, true, value);
  IoDevice* d = Find(port);
  if (d == nullptr) return;
  if (width == 16)
    d->Out16(port, value);
  else
    d->Out8(port, static_cast<std::uint8_t>(value));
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

void IoBus::OutRun(const PortWrite* writes, std::size_t count) {
  if (!observers_.empty()) {
    for (std::size_t i = 0; i < count; ++i)
      ObservedOut(writes[i].port, writes[i].width, writes[i].value);
    return;
  }
  // Consecutive writes to one mapping go to its device as one run.
  std::size_t i = 0;
  // Only neighbours are joined, which keeps the order across devices: mappings 1, 1, 2, 1 make
  // three runs. Runs on mapping 0 are dropped.
  while (i < count) {
    const std::uint16_t mapping = rangeOfPort_[writes[i].port];
    std::size_t j = i + 1;
    while (j < count && rangeOfPort_[writes[j].port] == mapping) ++j;
    if (IoDevice* d = ranges_[mapping].device) d->OutRun(writes + i, j - i);
    i = j;
  }
}

}  // namespace qex::machine
