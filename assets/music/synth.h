#pragma once
// Sample synthesis for the default module: 8-bit signed instrument samples made from sines,
// noise and filters. Only + - * / sqrt and floor are used on doubles (sine and exponential are
// computed here), so the bytes are the same on every host. Any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "player/player_tables.h"

namespace qex::assets {

// A sample as the module holds it: signed bytes, and a loop in bytes (loopLength 0: one-shot).
struct SampleData {
  std::string name;
  std::vector<std::int8_t> bytes;
  std::uint8_t volume = 64;
  std::uint32_t loopStart = 0;
  std::uint32_t loopLength = 0;
};

// The period a module's cell gives note n of the 36 the player knows (0 to 35, C-1 to B-3):
// ProTracker's, finetune 0, which is the player's five-octave table one octave up; the player
// reads it back as note n (NoteOf).
constexpr std::uint16_t CellPeriod(int note) {
  return kFiveOctavePeriods[static_cast<std::size_t>(note) + 12];
}
// The rate in Hz at which the card plays a sample at a note: the player's own period of the note
// (NotePeriods) through its frequency table, whose value the chip uses in bits 15-1 as a step of
// 1/512 sample per output frame at 44,100 frames a second.
double PlaybackRateHz(int note);

double Sine(double turns);  // sin(2 pi turns)
double Exp(double x);

// The instruments, each made for the note it is played at (or tuned so that note 24 sounds the
// given pitch).
SampleData MakeKick();
SampleData MakeSnare();
SampleData MakeClosedHat();
SampleData MakeOpenHat();
SampleData MakeCrash();  // a crash cymbal over a kick, for the first beat of a section
SampleData MakeTom();
SampleData MakeBass();           // note 24 = C3
SampleData MakeLead();           // note 24 = C5
SampleData MakePad(bool major);  // a triad on its root; note 24 = C4
SampleData MakePluck();          // note 24 = C5

}  // namespace qex::assets
