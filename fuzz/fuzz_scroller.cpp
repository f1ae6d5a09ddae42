// The scroller's text and font on any bytes: the input's first two bytes give the text's length,
// the text follows, the rest is the font. Then the scroller runs a few hundred frames.
#include "fuzz/fuzz_machine.h"
#include "platform/run_error.h"
#include "scenes/credits_scroller.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t textBytes = data[0] | data[1] << 8;
  data += 2;
  size -= 2;
  if (textBytes > size) textBytes = size;
  qex::fuzz::FuzzMachine m;
  m.AddFile("intro.txt", data, textBytes);
  m.AddFile("alfa.bet", data + textBytes, size - textBytes);
  qex::Scroller = qex::ScrollerState{};
  try {
    qex::InitScroller();
    for (int frame = 0; frame < 300; ++frame) {
      qex::ScrollStep();
      qex::ShowStrip();
    }
  } catch (const qex::RunError&) {
  }
  return 0;
}
