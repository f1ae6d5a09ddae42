#pragma once
// The DOS program's heap: a fixed amount of memory (560 KiB by default, about what a DOS program
// had free), so that running out of it is reachable. Intro thread only.
#include <cstddef>
#include <unordered_map>

namespace qex::machine {

class Heap {
 public:
  static constexpr std::size_t kDefaultCapacityBytes = 560 * 1024;

  explicit Heap(std::size_t capacityBytes = kDefaultCapacityBytes) : capacity_(capacityBytes) {}
  ~Heap();
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;

  // A zero-filled block, or nullptr when the heap cannot supply it.
  void* Allocate(std::size_t bytes);
  // Releasing nullptr or a block this heap did not give is ignored.
  void Release(void* block);

  std::size_t Capacity() const { return capacity_; }
  std::size_t BytesInUse() const { return inUse_; }
  std::size_t BlocksInUse() const { return blocks_.size(); }

 private:
  std::size_t capacity_;
  std::size_t inUse_ = 0;
  std::unordered_map<void*, std::size_t> blocks_;
};

}  // namespace qex::machine
