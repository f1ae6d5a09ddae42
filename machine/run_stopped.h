#pragma once
// Thrown out of the intro thread's waits when the front end ends the run early (its window was
// closed, Ctrl+C). Deliberately no std::exception, so that nothing catches it by accident: the
// driver stops the music and lets it through to the front end. The platform hands this very type
// on (platform/run_error.h): there is one stop, whoever catches it.
namespace qex::machine {

struct RunStopped {};

}  // namespace qex::machine
