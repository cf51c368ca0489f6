#include "service/log_output.hpp"

#include <fcntl.h>
#include <poll.h>

namespace tideloom::service {

int makeNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) return flags;
  return -1;
}

void restoreFlags(int fd, int savedFlags) {
  if (savedFlags >= 0) fcntl(fd, F_SETFL, savedFlags);
}

bool waitWritable(int fd, std::chrono::milliseconds limit) {
  pollfd ready{fd, POLLOUT, 0};
  if (limit.count() <= 0 || poll(&ready, 1, static_cast<int>(limit.count())) <= 0) return false;
  return (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

}  // namespace tideloom::service
