#pragma once
// One run on a software PC: the PC on a virtual clock (its own, or the front end's that paces it),
// its sound card, the receivers of its sound, and the binding that makes this PC the one the
// platform operations act on.
// Built, the session is attached; however it ends (the intro's end, a fatal error, a stop, an
// exception), its destruction detaches the PC, takes the card out again and gives the terminal
// its colours back. Every front end starts its runs here: the headless run, the window, the page,
// the node runner and the module render of gusplay.
//
// One session at a time in a process (the binding is one global); on the thread that runs the
// intro (the intro thread), which builds and destroys it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/options/options.h"
#include "host/run/machine_setup.h"
#include "machine/audio.h"
#include "machine/clock.h"
#include "machine/gf1.h"
#include "machine/pc.h"

namespace qex::host {

class RunSession {
 public:
  // The PC and card the intro's options ask for (machine_setup.h).
  explicit RunSession(const IntroOptions& options);
  // A PC of this configuration, with a card of `card` (none without).
  RunSession(const machine::PcConfig& pc, std::optional<machine::Gf1Config> card);
  // The same on the front end's clock, which paces the run (the window's, the page's); the clock
  // outlives the session.
  RunSession(machine::Clock& clock, const machine::PcConfig& pc,
             std::optional<machine::Gf1Config> card);
  ~RunSession();
  RunSession(const RunSession&) = delete;
  RunSession& operator=(const RunSession&) = delete;

  machine::Pc& Pc() { return pc_; }
  machine::Clock& Clock() { return pc_.GetClock(); }
  // The card, or null without one.
  machine::Gf1* Card() const { return card_.Card(); }

  // Adds a receiver of the machine's sound; each gets every frame, in the order they were added.
  // Before the run; the sink outlives the session's runs.
  void AddAudioSink(machine::AudioSink* sink);

  struct Outcome {
    int exitCode = 0;      // the intro's own (0, or a fatal error's code)
    bool stopped = false;  // the front end stopped it (Pc::RequestStop): RunStopped came out
    std::string failure;   // what went wrong outside the intro's own errors (an exception's text)
  };
  // Runs the intro to its end. With receivers of sound, the sound owed up to the run's last
  // instant is made too, so that the sound lasts exactly the run's virtual time.
  Outcome RunIntro();

  // The text screen goes on in the next session (the window's replay after a seek): the terminal
  // keeps the colours the intro left, which the destruction would otherwise put back.
  void KeepTextScreen() { keepTextScreen_ = true; }

 private:
  // The machine's sound to every receiver.
  struct AudioFanOut : machine::AudioSink {
    std::vector<machine::AudioSink*> sinks;
    void WriteFrames(const std::int16_t* interleaved, std::size_t frames) override;
  };

  machine::VirtualClock ownClock_;  // unless the front end brings its own
  machine::Pc pc_;
  SoundCardSetup card_;
  AudioFanOut sound_;
  bool keepTextScreen_ = false;
};

}  // namespace qex::host
