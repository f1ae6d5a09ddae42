/*
 * Joins a PC, its card and the receivers of its sound into one run, attached from the end of
 * construction to the start of destruction, and turns whatever ends the run into an Outcome.
 */
#include "host/run/run_session.h"

#include <exception>

#include "driver/intro.h"
#include "platform/binding/machine_binding.h"
#include "platform/run_error.h"

namespace qex::host {

RunSession::RunSession(const IntroOptions& options)
    : RunSession(PcConfigFor(options), CardConfigFor(options)) {}

RunSession::RunSession(const machine::PcConfig& pc, std::optional<machine::Gf1Config> card)
    : pc_(ownClock_, pc), card_(pc_, card) {
  AttachMachine(&pc_);
}

RunSession::RunSession(machine::Clock& clock, const machine::PcConfig& pc,
                       std::optional<machine::Gf1Config> card)
    : pc_(clock, pc), card_(pc_, card) {
  AttachMachine(&pc_);
}

RunSession::~RunSession() {
  // Detached while the PC is still whole. The members then go in reverse order, the card before
  // the PC it unmaps itself from.
  AttachMachine(nullptr);
  if (!keepTextScreen_) pc_.console.Restore();
}

void RunSession::AddAudioSink(machine::AudioSink* sink) {
  sound_.sinks.push_back(sink);
  pc_.SetAudioSink(&sound_);
}

void RunSession::AudioFanOut::WriteFrames(const std::int16_t* interleaved, std::size_t frames) {
  for (machine::AudioSink* sink : sinks) sink->WriteFrames(interleaved, frames);
}

RunSession::Outcome RunSession::RunIntro() {
  // exitCode stays 0 when the run is stopped or throws, so stopped and failure have to be looked
  // at first.
  Outcome outcome;
  try {
    outcome.exitCode = qex::RunIntro();
    if (!sound_.sinks.empty()) pc_.RunTimerContextUntil(pc_.GetClock().Now());
  } catch (const RunStopped&) {
    outcome.stopped = true;
  } catch (const std::exception& e) {
    outcome.failure = e.what();
  }
  return outcome;
}

}  // namespace qex::host
