#include "host/files/zlib_files.h"

namespace qex::host {

bool ZlibFilesReady(std::string*) {
  return true;  // linked in
}

}  // namespace qex::host
