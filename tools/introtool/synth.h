#pragma once
// Sample synthesis for the default module: 8-bit signed instrument samples made from sines,
// noise and filters. Only + - * / sqrt and floor are used on doubles (sine and exponential are
// computed here), so the bytes are the same on every host. Any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace qex::introtool {

// A sample as the module holds it: signed bytes, and a loop in bytes (loopLength 0: one-shot).
struct SampleData {
  std::string name;
  std::vector<std::int8_t> bytes;
  std::uint8_t volume = 64;
  std::uint32_t loopStart = 0;
  std::uint32_t loopLength = 0;
};

// The Amiga periods of the 36 notes C-1 to B-3 that the player knows, and the rate in Hz at which
// the card plays a sample at a note's period (the frequency table's value, of which the chip uses
// bits 15-1 as a step of 1/512 sample per output frame at 44,100 frames a second).
extern const std::uint16_t kNotePeriods[36];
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

}  // namespace qex::introtool
