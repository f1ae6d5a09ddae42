#pragma once
// Heap blocks. Intro thread only.
#include <cstddef>

namespace qex {

// A zero-filled block of `bytes`; heap exhaustion is run-time error 203 at `place`. Blocks are
// at most 65,535 bytes, except the module's pattern store.
void* GetMem(std::size_t bytes, const char* place);
void FreeMem(void* block);

}  // namespace qex
