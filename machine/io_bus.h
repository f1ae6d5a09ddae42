#pragma once
// The ISA I/O bus: devices answer the port ranges they decode; a port that no device answers
// reads 0xFF on every data line. 16-bit accesses go to the device as 16-bit accesses.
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
  // The device answers ports first to last inclusive. Later mappings take precedence.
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
  IoDevice* Find(std::uint16_t port) const;
  void Notify(std::uint16_t port, int width, bool isWrite, std::uint16_t value);

  std::vector<Range> ranges_;
  std::vector<IoObserver*> observers_;
};

}  // namespace qex::machine
