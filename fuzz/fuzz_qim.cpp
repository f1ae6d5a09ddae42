// LoadQim on any bytes: it loads, or ends with run-time error 100, never reading or writing
// outside its buffers.
#include "fuzz/fuzz_machine.h"
#include "pictures/qim.h"
#include "platform/run_error.h"
#include "platform/video.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qex::fuzz::FuzzMachine m;
  m.AddFile("p.qim", data, size);
  try {
    qex::LoadQim("p.qim", qex::VideoWindow());
  } catch (const qex::RunError&) {
  }
  return 0;
}
