#pragma once
// A fresh software PC for one fuzz input, attached to the platform operations, with the input
// handed to the loaders as an in-memory file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "machine/pc.h"
#include "platform/binding/machine_binding.h"

namespace qex::fuzz {

class FuzzMachine {
 public:
  // heapBytes: the PC's heap (the intro's by default).
  explicit FuzzMachine(std::size_t heapBytes = machine::Heap::kDefaultCapacityBytes) {
    machine::PcConfig config;
    config.consoleOut = sink_;
    config.heapBytes = heapBytes;
    pc_ = std::make_unique<machine::Pc>(clock_, config);
    AttachMachine(pc_.get());
  }
  ~FuzzMachine() {
    AttachMachine(nullptr);
    pc_.reset();
    std::fclose(sink_);
  }
  machine::Pc& pc() { return *pc_; }
  machine::VirtualClock& clock() { return clock_; }
  void AddFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
    pc_->files.AddMemoryFile(name, std::vector<std::uint8_t>(data, data + size));
  }

 private:
  std::FILE* sink_ = std::fopen("/dev/null", "w");
  machine::VirtualClock clock_;
  std::unique_ptr<machine::Pc> pc_;
};

}  // namespace qex::fuzz
