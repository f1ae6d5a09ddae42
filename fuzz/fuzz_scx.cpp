// LoadScx on any bytes, at any placement.
#include "fuzz/fuzz_machine.h"
#include "pictures/scx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // The first four bytes are the placement, two little-endian words: 40 01 10 00 puts the picture
  // at x 320, y 16.
  const auto x = static_cast<std::uint16_t>(data[0] | data[1] << 8);
  const auto y = static_cast<std::uint16_t>(data[2] | data[3] << 8);
  qex::fuzz::FuzzMachine m;
  m.AddFile("credits.scx", data + 4, size - 4);
  qex::LoadScx("credits.scx", x, y);
  return 0;
}
