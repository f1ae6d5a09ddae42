#include "host/files/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qex::host {

void MakeStandardDescriptorsValid(const char* program) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open gives the lowest free number: this one, since those below it are open by now.
    if (open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_NOCTTY) >= 0) continue;
    const std::string reason = std::string(program) + ": descriptor " + std::to_string(fd) +
                               " is closed and /dev/null cannot be opened in its place (" +
                               std::strerror(errno) + ")\n";
    if (write(STDERR_FILENO, reason.data(), reason.size()) < 0) {
      // Nowhere to say it: the exit code alone tells.
    }
    std::_Exit(2);
  }
}

}  // namespace qex::host
