#include "machine/console.h"

namespace qex::machine {

namespace {
// Text-mode colours 0-15 (CGA order: black, blue, green, cyan, red, magenta, brown, light grey,
// then their bright forms) as ANSI foreground codes.
constexpr int kAnsiForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37,
                                     90, 94, 92, 96, 91, 95, 93, 97};
}  // namespace

void Console::SetTextColour(int colour) {
  if (!isTerminal_) return;
  std::fprintf(out_, "\x1b[%dm", kAnsiForeground[colour & 15]);
  colourChanged_ = true;
}

void Console::WriteLine(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void Console::ClearScreen() {
  if (!isTerminal_) return;
  std::fputs("\x1b[2J\x1b[H", out_);
  std::fflush(out_);
}

void Console::Restore() {
  if (!isTerminal_ || !colourChanged_) return;
  std::fputs("\x1b[0m", out_);
  std::fflush(out_);
  colourChanged_ = false;
}

}  // namespace qex::machine
