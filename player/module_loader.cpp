// Stand-in until the module loader is written.
#include "player/module_loader.h"

namespace qex {

int LoadModule(std::string_view) {
  return 1;
}

}  // namespace qex
