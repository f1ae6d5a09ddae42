#include "host/headless/gf1_trace.h"

#include <cinttypes>

namespace qex::host {

void Gf1PortTrace::OnAccess(std::uint16_t port, int width, bool isWrite, std::uint16_t value) {
  if (!card_.DecodesPort(port)) return;
  const std::uint64_t sample = time_.Now() / machine::kTicksPerOutputSample;
  std::fprintf(out_, "%" PRIu64 " %s%d 0x%03X 0x%0*X\n", sample, isWrite ? "out" : "in", width,
               port, width == 16 ? 4 : 2, value);
}

}  // namespace qex::host
