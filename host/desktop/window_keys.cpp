#include "host/desktop/window_keys.h"

namespace qex::host {

namespace {

// A key that puts a keystroke into the BIOS keyboard buffer: everything but the shift, control,
// alt and system keys and the three lock keys, which only change the keyboard's flags.
bool PutsKeystroke(SDL_Keycode key) {
  switch (key) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK:
      return false;
    default:
      return true;
  }
}

WindowKeyAction OwnKey(const SDL_KeyboardEvent& key) {
  const SDL_Keycode code = key.keysym.sym;
  if (code == SDLK_ESCAPE) return WindowKeyAction::kQuit;
  if ((code == SDLK_RETURN || code == SDLK_KP_ENTER) && (key.keysym.mod & KMOD_ALT) != 0)
    return WindowKeyAction::kFullscreen;
  if (code == SDLK_F11) return WindowKeyAction::kFullscreen;
  if (code == SDLK_F12) return WindowKeyAction::kScreenshot;
  // The arrows and Home without a modifier; with one they are the desktop's.
  if ((key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI | KMOD_SHIFT)) == 0) {
    if (code == SDLK_LEFT) return WindowKeyAction::kSeekBack;
    if (code == SDLK_RIGHT) return WindowKeyAction::kSeekOn;
    if (code == SDLK_HOME) return WindowKeyAction::kStartOver;
  }
  // P with Ctrl or Alt held is not the pause key: those chords belong to the desktop.
  if ((code == SDLK_p && (key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) == 0) ||
      code == SDLK_PAUSE)
    return WindowKeyAction::kPause;
  return WindowKeyAction::kNone;
}

}  // namespace

WindowKeyAction ActionOfKey(const SDL_KeyboardEvent& key) {
  const WindowKeyAction own = OwnKey(key);
  if (own != WindowKeyAction::kNone) {
    // A held key toggles once; a held arrow seeks on as it repeats, as in a video player.
    const bool repeats = own == WindowKeyAction::kQuit || own == WindowKeyAction::kSeekBack ||
                         own == WindowKeyAction::kSeekOn;
    return key.repeat == 0 || repeats ? own : WindowKeyAction::kNone;
  }
  return PutsKeystroke(key.keysym.sym) ? WindowKeyAction::kKeystroke : WindowKeyAction::kNone;
}

}  // namespace qex::host
