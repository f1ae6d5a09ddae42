#pragma once
// The line that shows where the song is while it plays, redrawn in place: it never reaches the
// terminal's last column, so that it stays one line at any width (a terminal wraps a full line).
#include <cstddef>
#include <string>

#include "machine/time.h"

namespace qex::gusplay {

struct Position {
  int orderPosition = 0;
  int songLength = 0;
  int pattern = 0;
  int row = 0;
  machine::Ticks elapsed = 0;
  machine::Ticks total = 0;
  int gainTenthsDb = 0;   // shown unless 0
  bool clipping = false;  // the gain clipped a moment ago
  bool paused = false;
  bool looping = false;  // the song plays on at its end ("loop")
  int pass = 1;          // of `passes` played ("pass 2/3" when more than one)
  int passes = 1;
  std::string channels;  // the channels left out, as "muted 2,4" or "solo 1"; empty for none
};

// "1:09.24": minutes, seconds and hundredths.
std::string Clock(machine::Ticks t);

// The most detailed form of the line that is narrower than `width` columns.
std::string PositionLine(const Position& p, std::size_t width);

// "+2.5 dB", "-3 dB".
std::string Decibels(int tenthsDb);

}  // namespace qex::gusplay
