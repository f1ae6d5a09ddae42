// RunDesktop and MakeSoundDevice for the programs: the desktop plugin, loaded at the first call.
#include <cstdio>
#include <memory>
#include <string>

#include "host/desktop/desktop_plugin.h"
#include "host/plugins/plugin.h"

namespace qex::host {

int RunDesktop(const IntroOptions& options, WithoutDisplay withoutDisplay,
               DesktopRunObserver* observer) {
  std::string why;
  // The entry is looked up by name, so the compiler cannot check this cast; the static_asserts
  // beside the plugin's entries hold them to the same types.
  const auto run =
      reinterpret_cast<RunDesktopFunction>(PluginEntry(kDesktopPlugin, kRunDesktopEntry, &why));
  if (run == nullptr) {
    std::fprintf(stderr,
                 "intro: cannot open the desktop front end: %s (--headless runs the intro without "
                 "it)\n",
                 why.c_str());
    return 1;
  }
  return run(&options, withoutDisplay, observer);
}

// Null comes back either when the entry cannot be loaded or when the plugin makes no device; both
// steps get the same `error`.
std::unique_ptr<SoundDevice> MakeSoundDevice(std::string* error) {
  const auto make = reinterpret_cast<MakeSoundDeviceFunction>(
      PluginEntry(kDesktopPlugin, kMakeSoundDeviceEntry, error));
  if (make == nullptr) return nullptr;
  // The plugin's entry released the device as a raw pointer, so ownership is taken up again here.
  return std::unique_ptr<SoundDevice>(make(error));
}

}  // namespace qex::host
