#include "host/plugins/plugin.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

#ifndef QEX_INSTALLED_PLUGINS_FROM_BIN
#define QEX_INSTALLED_PLUGINS_FROM_BIN "../lib/qexintro"
#endif

namespace qex::host {

void* PluginEntry(const std::string& file, const char* entry, std::string* error) {
  // dlerror's state is per thread, but loading twice at once is pointless: one at a time.
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    *error = "cannot find the program's own directory to load " + file + ": " + ec.message();
    return nullptr;
  }
  // In the build tree the plugin is beside the program; installed, in the programs' own
  // plugin directory. A plugin beside the program comes first.
  std::filesystem::path path = program.parent_path() / file;
  const std::filesystem::path installed =
      program.parent_path() / QEX_INSTALLED_PLUGINS_FROM_BIN / file;
  if (!std::filesystem::exists(path, ec) && std::filesystem::exists(installed, ec)) {
    path = installed.lexically_normal();
  }
  // RTLD_LOCAL: the plugin's own copies of our code and its libraries stay its own.
  void* plugin = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    // dlerror names the file first; the reason alone follows ours.
    const char* reason = dlerror();
    std::string why = reason != nullptr ? reason : "";
    if (why.rfind(path.string() + ": ", 0) == 0) why.erase(0, path.string().size() + 2);
    *error = "cannot load " + path.string() + (why.empty() ? "" : ": " + why);
    return nullptr;
  }
  dlerror();
  void* address = dlsym(plugin, entry);
  if (address == nullptr) {
    *error = path.string() + " is not this program's plugin (it has no " + entry + ")";
    return nullptr;
  }
  return address;
}

}  // namespace qex::host
