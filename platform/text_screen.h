#pragma once
// The text screen. Intro thread only.
#include <string_view>

namespace qex {

// Foreground colour (0 to 15) of the text written afterwards; the background is left as it is.
void SetTextColour(int colour);
// The text at the cursor, then the cursor to the start of the next line.
void WriteLine(std::string_view text);

}  // namespace qex
