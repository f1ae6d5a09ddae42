// The desktop plugin (qexintro-desktop.so): qex_desktop and SDL, loaded by a program only when it
// opens a window or the audio device.
#include <type_traits>

#include "host/desktop/desktop_plugin.h"

extern "C" __attribute__((visibility("default"))) int qexintro_run_desktop_v1(
    const qex::host::IntroOptions* options, qex::host::WithoutDisplay withoutDisplay,
    qex::host::DesktopRunObserver* observer) {
  return qex::host::RunDesktop(*options, withoutDisplay, observer);
}

extern "C" __attribute__((visibility("default"))) qex::host::SoundDevice*
qexintro_make_sound_device_v1(std::string* error) {
  return qex::host::MakeSoundDevice(error).release();
}

// The loader finds the entries by these names and takes them as these types.
static_assert(std::is_same_v<decltype(&qexintro_run_desktop_v1), qex::host::RunDesktopFunction>);
static_assert(
    std::is_same_v<decltype(&qexintro_make_sound_device_v1), qex::host::MakeSoundDeviceFunction>);
