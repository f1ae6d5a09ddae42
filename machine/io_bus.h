#pragma once
// The ISA I/O bus: devices answer the port ranges they decode; a port that no device answers
// reads 0xFF on every data line. 16-bit accesses go to the device as 16-bit accesses.
//
// An access on a bus without observers (every run but a port trace) is the look-up of its device
// and the device's call, inline at the caller.
//
// Thread contract: the bus, its mappings, observers and devices belong to the thread that owns
// the machine (machine/pc.h); nothing here takes a lock.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "machine/port_write.h"

namespace qex::machine {

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual void Out8(std::uint16_t port, std::uint8_t value) = 0;
  virtual std::uint8_t In8(std::uint16_t port) = 0;
  // By default a 16-bit access is two byte accesses, low port first.
  virtual void Out16(std::uint16_t port, std::uint16_t value);
  virtual std::uint16_t In16(std::uint16_t port);
  // Writes to ports this device answers, in order, at one instant: by default each by Out8 or
  // Out16. A device may take them faster, with the same effect.
  virtual void OutRun(const PortWrite* writes, std::size_t count);
};

// Sees every port access on the bus (for the port trace and for tests).
class IoObserver {
 public:
  virtual ~IoObserver() = default;
  // width is 8 or 16; isWrite tells the direction; value is what was written or read.
  virtual void OnAccess(std::uint16_t port, int width, bool isWrite, std::uint16_t value) = 0;
};

class IoBus {
 public:
  IoBus();

  // The device answers ports first to last inclusive. Later mappings take precedence. At most
  // 65,535 mappings (std::length_error past them).
  void Map(std::uint16_t first, std::uint16_t last, IoDevice* device);
  void Unmap(IoDevice* device);
  void AddObserver(IoObserver* observer) { observers_.push_back(observer); }
  void RemoveObserver(IoObserver* observer);

  void Out8(std::uint16_t port, std::uint8_t value) {
    if (!observers_.empty()) return ObservedOut(port, 8, value);
    if (IoDevice* d = Find(port)) d->Out8(port, value);
  }
  void Out16(std::uint16_t port, std::uint16_t value) {
    if (!observers_.empty()) return ObservedOut(port, 16, value);
    if (IoDevice* d = Find(port)) d->Out16(port, value);
  }
  std::uint8_t In8(std::uint16_t port);
  std::uint16_t In16(std::uint16_t port);
  // The writes in order at one instant, exactly as that many Out8 and Out16 calls (observers see
  // each): the devices take their writes in runs (IoDevice::OutRun).
  void OutRun(const PortWrite* writes, std::size_t count);

 private:
  struct Range {
    std::uint16_t first, last;
    IoDevice* device;
  };
  IoDevice* Find(std::uint16_t port) const { return ranges_[rangeOfPort_[port]].device; }
  // An access while observers watch: out of line, off the common path.
  void ObservedOut(std::uint16_t port, int width, std::uint16_t value);
  void Notify(std::uint16_t port, int width, bool isWrite, std::uint16_t value);
  // Marks the ports of ranges_[index] as answered by it.
  void Claim(std::size_t index);

  // The mappings, in order, after ranges_[0]: no device, for the ports nobody answers.
  std::vector<Range> ranges_;
  // For each of the 65,536 ports: the index in ranges_ of the latest mapping that covers it, or
  // 0 for none. A port access finds its device at once. Allocated zeroed by calloc, so that the
  // pages of ports nobody maps or uses stay unmapped (a PC's devices use a page or two of it).
  struct Free {
    void operator()(std::uint16_t* table) const { std::free(table); }
  };
  std::unique_ptr<std::uint16_t[], Free> rangeOfPort_;
  std::vector<IoObserver*> observers_;
};

}  // namespace qex::machine
