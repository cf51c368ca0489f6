// The C runtime's descriptors have no non-blocking mode and nothing to wait on: a write waits
// until it is taken.
#include "service/log_output.hpp"

#include <io.h>

#include <climits>

namespace tideloom::service {

Writable waitWritable(int /*fd*/, std::chrono::milliseconds /*limit*/) { return Writable::Ready; }

long writeSome(int fd, const char* data, std::size_t size) {
  const unsigned part = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
  const int n = _write(fd, data, part);
  return n <= 0 ? -1 : n;
}

}  // namespace tideloom::service
