#pragma once
// What a key pressed in the intro's window does. The window keeps a few keys for itself, the
// ones users of DOSBox and mpv reach for; every other key goes to the intro (as a keystroke in the
// BIOS keyboard buffer, which ends the credits).
//
//   Esc              quits at once
//   P, Pause         pauses the intro, its clock and its sound; again: goes on where it stopped
//   Left, Right      10 s back, 10 s on (the run replayed from the start to there)
//   Home             starts the run over
//   F12              a screenshot of the current frame (two PNG files in the current directory)
//   F11, Alt+Enter   full screen on and off
#include <SDL.h>

namespace qex::host {

enum class WindowKeyAction {
  kNone,        // nothing: a modifier or lock key, or a repeat of one of the window's own keys
  kKeystroke,   // a keystroke for the intro (held keys repeat, as the BIOS's do)
  kQuit,        // Esc
  kPause,       // P or Pause: pause or go on
  kSeekBack,    // Left: 10 s back
  kSeekOn,      // Right: 10 s on
  kStartOver,   // Home
  kScreenshot,  // F12
  kFullscreen,  // F11 or Alt+Enter
};

WindowKeyAction ActionOfKey(const SDL_KeyboardEvent& key);

}  // namespace qex::host
