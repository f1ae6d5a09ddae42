#pragma once
// gusplay's loader: any file of the MOD family (module_formats.h), with 1 to 32 channels, into the
// same player state and card memory LoadModule fills, so the intro's player plays it. The intro's
// own file keeps its own loader and rules (LoadModule).
//
// Intro thread only (the render's PC), before the timer hook is installed.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "player/module_formats.h"

namespace qex {

struct ModuleImageLoad {
  bool loaded = false;
  std::string reason;  // when not loaded: one line
  std::string notice;  // when loaded from a file cut short: one line ("" otherwise)
  ModuleFormat format;
};

// Loads the module from its bytes: the pattern store on the heap, the samples to the card, the
// active voices (at least 14, one per channel) and the frequency table for their rate, the pans
// and the tempo table. Nothing happens without a card. Heap exhaustion is run-time error 203.
ModuleImageLoad LoadModuleImage(std::span<const std::uint8_t> file);

// The same for a file of the PC's.
ModuleImageLoad LoadModuleFile(std::string_view fileName);

}  // namespace qex
