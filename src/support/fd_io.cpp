/*
 * Loops over read and write until the request is met, the input ends or a call fails with
 * something other than EINTR.
 */
#include "support/fd_io.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tideloom::support {

bool writeAll(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      // A write that returns 0 is no error to the system, so errno is set here.
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool readUpTo(int fd, std::size_t limit, std::string& out, ReadUntil until) {
  char buf[4096];
  // At least 1, since a read of zero bytes would return 0 and pass for the end of input.
  const std::size_t chunk = std::clamp<std::size_t>(until.chunk, 1, sizeof buf);
  for (std::size_t taken = 0; taken < limit;) {
    const auto n = ::read(fd, buf, std::min(chunk, limit - taken));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    const std::string_view got(buf, static_cast<std::size_t>(n));
    out.append(got);
    taken += got.size();
    if (until.byte.has_value() && got.find(*until.byte) != std::string_view::npos) return true;
  }
  return true;
}

}  // namespace tideloom::support
