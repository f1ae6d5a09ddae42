#pragma once
// The intro's entry and its whole control flow. Intro thread only.
#include <array>
#include <string_view>

namespace qex {

struct IntroState {
  bool musicEnabled = false;  // MusicEnabled
  bool playing = false;       // between StartPlayback and StopPlayback
};
extern IntroState Intro;

inline constexpr std::array<std::string_view, 7> kStartupLines = {
    "This demonstration uses Zarquil by Brenko/VORNaX.",
    "Thanx to the VORNaX crew for helping us with this ",
    "intro... ;-)",
    "Thanx to Dremlin/Vornax for the pictureformat",
    "",
    "",
    "Loading and decrunching......",
};

inline constexpr std::array<std::string_view, 12> kClosingNote = {
    "----------------------- NOTE!!! --------------------",
    "This intro was made during 3 days at Frostmoot 1994....",
    "Due to enormous pressure on the whole crew during these 3",
    "days, we weren't able to make it the way we originally",
    "planned. Therefore, be on the lookout for the second",
    "edition of this intro, made under quiet surroundings and",
    "a nice atmosphere.              Tibbo from Copper Bay/QEX",
    "",
    "P.S! Look for the second edition of this intro, where all",
    "the nice graphics and code is included.... (Not in this",
    "version due to the FUCKING LOUSY compression program!!!!",
    "",
};

inline constexpr unsigned kQexHoldMs = 2000;
inline constexpr unsigned kPresentHoldMs = 2000;
inline constexpr unsigned kIntro2HoldMs = 1500;

// Runs the intro from the start-up text to the closing note and returns the exit code: 0, or the
// code of a fatal run-time error (100 short read, 203 heap exhausted). A fatal error stops the
// music and gives the timer back, leaves graphics mode, and writes
// "Runtime error <code> at <place>." on the text screen. When the front end stops the run
// (RunStopped out of a wait), the music is stopped and the timer given back, and RunStopped goes
// on to the caller.
int RunIntro();

}  // namespace qex
