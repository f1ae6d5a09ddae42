#pragma once
// The ISA I/O bus: devices answer the port ranges they decode; a port that no device answers
// reads 0xFF on every data line. 16-bit accesses go to the device as 16-bit accesses.
//
// Thread contract: the bus, its mappings, observers and devices belong to the thread that owns
// the machine (machine/pc.h); nothing here takes a lock.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qex::machine {

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual void Out8(std::uint16_t port, std::uint8_t value) = 0;
  virtual std::uint8_t In8(std::uint16_t port) = 0;
  // By default a 16-bit access is two byte accesses, low port first.
  virtual void Out16(std::uint16_t port, std::uint16_t value);
  virtual std::uint16_t In16(std::uint16_t port);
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
  // The device answers ports first to last inclusive. Later mappings take precedence. At most
  // 65,535 mappings (std::length_error past them).
  void Map(std::uint16_t first, std::uint16_t last, IoDevice* device);
  void Unmap(IoDevice* device);
  void AddObserver(IoObserver* observer) { observers_.push_back(observer); }
  void RemoveObserver(IoObserver* observer);

  void Out8(std::uint16_t port, std::uint8_t value);
  void Out16(std::uint16_t port, std::uint16_t value);
  std::uint8_t In8(std::uint16_t port);
  std::uint16_t In16(std::uint16_t port);

 private:
  struct Range {
    std::uint16_t first, last;
    IoDevice* device;
  };
  IoDevice* Find(std::uint16_t port) const {
    const std::uint16_t mapping = rangeOfPort_.empty() ? 0 : rangeOfPort_[port];
    return mapping == 0 ? nullptr : ranges_[mapping - 1u].device;
  }
  void Notify(std::uint16_t port, int width, bool isWrite, std::uint16_t value);
  // Marks the ports of ranges_[index] as answered by it.
  void Claim(std::size_t index);

  std::vector<Range> ranges_;
  // For each of the 65,536 ports (once anything is mapped): 1 + the index in ranges_ of the
  // latest mapping that covers it, or 0 for none. A port access finds its device at once.
  std::vector<std::uint16_t> rangeOfPort_;
  std::vector<IoObserver*> observers_;
};

}  // namespace qex::machine
