// Windows: a program started without one of its standard handles gets a C runtime descriptor
// that leads nowhere; NUL takes its place, as /dev/null does on POSIX.
#include "cli/standard_streams.hpp"

#include <fcntl.h>
#include <io.h>

namespace tideloom::cli {

void openClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    const intptr_t handle = _get_osfhandle(fd);
    if (handle != -1 && handle != -2) continue;
    const int opened = _open("NUL", _O_RDWR | _O_BINARY);
    if (opened >= 0 && opened != fd) {
      _dup2(opened, fd);
      _close(opened);
    }
  }
}

}  // namespace tideloom::cli
