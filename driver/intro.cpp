#include "driver/intro.h"

#include "pictures/qim.h"
#include "platform/run_error.h"
#include "platform/text_screen.h"
#include "platform/time.h"
#include "platform/video.h"
#include "player/gus_driver.h"
#include "player/module_loader.h"
#include "player/player_lifetime.h"
#include "scenes/credits_scene.h"
#include "scenes/curtain_wipe.h"
#include "scenes/pattern_scene.h"
#include "scenes/rings_scene.h"
#include "scenes/starfield.h"

namespace qex {

IntroState Intro;

namespace {

void StopMusic() {
  if (Intro.playing) {
    StopPlayback();
    Intro.playing = false;
    ReleasePlayer();
  }
}

void RunSequence() {
  SetTextColour(15);
  for (int line = 0; line < 5; ++line) WriteLine(kStartupLines[line]);
  SetTextColour(2);
  WriteLine(kStartupLines[5]);
  WriteLine(kStartupLines[6]);
  SetTextColour(15);

  InitCard();
  Intro.musicEnabled = GusDriver.gusBase != 0;
  if (Intro.musicEnabled) {
    // Kept from the original: a module that fails to load ends the program at once, with exit
    // code 0 and no message, still in text mode.
    if (LoadModule("intro.dat") != 0) return;
    StartPlayback();
    Intro.playing = true;
  }

  SetVideoMode(kGraphicsMode);
  LoadQim("qex.qim", VideoWindow());
  DelayMs(kQexHoldMs);
  LoadQim("present.qim", VideoWindow());
  DelayMs(kPresentHoldMs);
  RunStarfield();
  LoadQim("intro2.qim", VideoWindow());
  DelayMs(kIntro2HoldMs);
  RunCurtainWipe();
  SetVideoMode(kGraphicsMode);
  RunPatternScene();
  RunRingsScene();
  RunCreditsScene();

  StopMusic();  // with a card: StopPlayback, then ReleasePlayer
  SetVideoMode(kTextMode);
  SetTextColour(15);
  for (std::string_view line : kClosingNote) WriteLine(line);
}

}  // namespace

int RunIntro() {
  Intro = IntroState{};
  ResetPlayerState();
  try {
    RunSequence();
    return 0;
  } catch (const RunStopped&) {
    // The front end ends the run: the music stops and the timer hook goes; the screen and the
    // text are the front end's.
    StopMusic();
    throw;
  } catch (const RunError& error) {
    // Safe deviation: the music is stopped first, as the timer hook must not outlive the program;
    // the error is then reported on the text screen.
    StopMusic();
    if (GetVideoMode() != kTextMode) SetVideoMode(kTextMode);
    WriteLine(error.what());
    return error.Code();
  }
}

}  // namespace qex
