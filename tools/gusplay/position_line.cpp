/*
 * Builds the text of the position line from a snapshot of the playing state, keeping nothing
 * between calls. PositionLine words the same state several ways, from fullest to tersest, and the
 * width picks one. Times are split by integer division, so fractions are cut off, not rounded.
 */
#include "tools/gusplay/position_line.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace qex::gusplay {

namespace {

using machine::kTicksPerMs;

// "1:09": minutes and seconds, for narrow lines.
std::string ShortClock(machine::Ticks t) {
  const std::uint64_t seconds = t / kTicksPerMs / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64, seconds / 60, seconds % 60);
  return text;
}

std::string Format(const char* format, auto... values) {
  // A longer result is cut to 159 characters, so the channel list is appended outside Format.
  char text[160];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

}  // namespace

std::string Clock(machine::Ticks t) {
  const std::uint64_t ms = t / kTicksPerMs;
  // 69,240 ms gives 1, 9 and 24: "1:09.24". Minutes run on past 59, as there is no hours field.
  return Format("%" PRIu64 ":%02" PRIu64 ".%02" PRIu64, ms / 60'000, ms / 1000 % 60, ms / 10 % 100);
}

std::string Decibels(int tenthsDb) {
  const int magnitude = std::abs(tenthsDb);
  // Taken from the whole value: -5 / 10 is 0, which would lose the minus of "-0.5 dB".
  const char sign = tenthsDb < 0 ? '-' : '+';
  if (magnitude % 10 == 0) return Format("%c%d dB", sign, magnitude / 10);
  return Format("%c%d.%d dB", sign, magnitude / 10, magnitude % 10);
}

std::string PositionLine(const Position& p, std::size_t width) {
  const std::string gain = p.gainTenthsDb != 0 ? Decibels(p.gainTenthsDb) : "";
  std::string song;
  // Looping wins over the pass count.
  if (p.looping) {
    song = "loop";
  } else if (p.passes > 1) {
    song = Format("pass %d/%d", p.pass, p.passes);
  }
  auto flags = [&](const char* clip) {
    std::string text;
    if (!song.empty()) text += "  " + song;
    if (!p.channels.empty()) text += "  " + p.channels;
    if (!gain.empty()) text += "  " + gain;
    if (p.clipping) text += std::string("  ") + clip;
    if (p.paused) text += "  paused";
    return text;
  };
  // Ordered widest first, as the loop below takes the first fit; the third drops gain and pass.
  const std::string forms[] = {
      Format("order %3d/%-3d  pattern %3d  row %2d  %s / %s", p.orderPosition, p.songLength,
             p.pattern, p.row, Clock(p.elapsed).c_str(), Clock(p.total).c_str()) +
          flags("clipped"),
      Format("%d/%d  pat %d  row %d  %s / %s", p.orderPosition, p.songLength, p.pattern, p.row,
             ShortClock(p.elapsed).c_str(), ShortClock(p.total).c_str()) +
          flags("clip"),
      Format("%d/%d %s/%s", p.orderPosition, p.songLength, ShortClock(p.elapsed).c_str(),
             ShortClock(p.total).c_str()) +
          (p.looping ? " loop" : "") + (p.channels.empty() ? "" : " " + p.channels) +
          (p.clipping ? " clip" : "") + (p.paused ? " paused" : ""),
      ShortClock(p.elapsed) + (p.paused ? " paused" : ""),
  };
  for (const std::string& form : forms)
    if (form.size() < width) return form;
  // At width 0, width - 1 would wrap round and keep the whole text.
  const std::string& shortest = forms[std::size(forms) - 1];
  return shortest.substr(0, width > 0 ? width - 1 : 0);
}

}  // namespace qex::gusplay
