#include "support/unique_fd.hpp"

#include <unistd.h>

#include <cerrno>

namespace tideloom::support {

void UniqueFd::reset(int fd) noexcept {
  const int old = std::exchange(fd_, fd);
  if (old >= 0 && old != fd) {
    const int savedErrno = errno;  // a destructor on an error path must not change the error
    ::close(old);
    errno = savedErrno;
  }
}

bool UniqueFd::close() noexcept {
  const int old = release();
  // Not retried after EINTR: Linux has released the descriptor by then, and another thread may
  // already have its number.
  return old < 0 || ::close(old) == 0;
}

}  // namespace tideloom::support
