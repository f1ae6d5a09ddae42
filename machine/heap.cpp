/*
 * Hands out zeroed C-library blocks and records each one's size, so that the total stays within a
 * fixed capacity.
 */
#include "machine/heap.h"

#include <cstdlib>

namespace qex::machine {

Heap::~Heap() {
  for (auto& [block, size] : blocks_) std::free(block);
}

void* Heap::Allocate(std::size_t bytes) {
  // Subtracting cannot underflow, as inUse_ never exceeds capacity_, whereas adding bytes could
  // overflow.
  if (bytes > capacity_ - inUse_) return nullptr;
  void* block = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (block == nullptr) return nullptr;
  blocks_.emplace(block, bytes);
  inUse_ += bytes;
  return block;
}

void Heap::Release(void* block) {
  auto it = blocks_.find(block);
  if (it == blocks_.end()) return;
  inUse_ -= it->second;
  std::free(it->first);
  blocks_.erase(it);
}

}  // namespace qex::machine
