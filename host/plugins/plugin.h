#pragma once
// Front-end plugins loaded only when a run needs them (the recorder with FFmpeg, the desktop with
// SDL): shared objects beside the program (in the build tree) or in lib/qexintro beside its bin
// (installed), found relative to it, never on the library search path. A plugin stays loaded until
// the program ends. Any thread.
#include <string>

namespace qex::host {

// The address of `entry` in the plugin `file` of the running program, loading it the first
// time; null with a one-line reason when the plugin is not there or does not load.
void* PluginEntry(const std::string& file, const char* entry, std::string* error);

}  // namespace qex::host
