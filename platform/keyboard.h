#pragma once
// The keyboard buffer. Intro thread only.

namespace qex {

// True when a key press is waiting; the key stays in the buffer.
bool KeyWaiting();

}  // namespace qex
