/*
 * Waits for room with poll and then writes, turning errno into the few outcomes the log's writer
 * loop acts on.
 */
#include "service/log_output.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace tideloom::service {

Writable waitWritable(int fd, std::chrono::milliseconds limit) {
  pollfd ready{fd, POLLOUT, 0};
  const int polled = poll(&ready, 1, static_cast<int>(limit.count()));
  if (polled < 0) return errno == EINTR ? Writable::NotYet : Writable::Never;
  if (polled == 0) return Writable::NotYet;
  // The error bits outrank POLLOUT, since a pipe without a reader can report both.
  return (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 ? Writable::Never : Writable::Ready;
}

long writeSome(int fd, const char* data, std::size_t size) {
  const ssize_t n = ::write(fd, data, size);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  // Zero bytes written counts as the end, because a 0 returned here would make the caller try
  // again.
  return n <= 0 ? -1 : static_cast<long>(n);
}

// A write waits only for what poll said the descriptor takes: nothing to break off.
WriteCanceller::WriteCanceller() = default;
WriteCanceller::~WriteCanceller() = default;
void WriteCanceller::cancel() const {}

void ignoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace tideloom::service
