#pragma once
// The desktop plugin as the programs' loader (loader/) and the plugin itself (plugin/) share it:
// its file and its entry points.
#include <string>

#include "host/desktop/desktop_run.h"
#include "host/desktop/sound_device.h"

namespace qex::host {

// The desktop plugin and its entry points (C functions of these types): RunDesktop and
// MakeSoundDevice of qex_desktop, the caller owning the device.
inline constexpr const char* kDesktopPlugin = "qexintro-desktop.so";
inline constexpr const char* kRunDesktopEntry = "qexintro_run_desktop_v1";
inline constexpr const char* kMakeSoundDeviceEntry = "qexintro_make_sound_device_v1";
using RunDesktopFunction = int (*)(const IntroOptions* options, WithoutDisplay withoutDisplay,
                                   DesktopRunObserver* observer);
using MakeSoundDeviceFunction = SoundDevice* (*)(std::string* error);

}  // namespace qex::host
