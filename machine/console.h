#pragma once
// The 80 x 25 text screen, shown on the host's standard output. When that is a terminal, the
// foreground colour becomes the matching ANSI colour and a switch to text mode clears it;
// otherwise the text is written plain. Nothing else is ever written to standard output.
#include <cstdio>
#include <string_view>

namespace qex::machine {

class Console {
 public:
  Console(std::FILE* out, bool isTerminal) : out_(out), isTerminal_(isTerminal) {}

  void SetTextColour(int colour);
  void WriteLine(std::string_view text);
  void ClearScreen();
  // Gives the terminal back as it was: default colours. Only on a terminal.
  void Restore();
  bool IsTerminal() const { return isTerminal_; }

 private:
  std::FILE* out_;
  bool isTerminal_;
  bool colourChanged_ = false;
};

}  // namespace qex::machine
