/*
 * Turns a wake-up into a byte in a non-blocking pipe, whose read end stays readable until it is
 * drained.
 */
#include "term/wake_pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace tideloom::term {

WakePipe::WakePipe() {
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    read_ = fds[0];
    write_ = fds[1];
  }
}

WakePipe::~WakePipe() {
  if (read_ != kNone) close(static_cast<int>(read_));
  if (write_ != kNone) close(static_cast<int>(write_));
}

void WakePipe::notify() const {
  if (write_ == kNone) return;
  const char byte = 1;
  // When the pipe is full the write fails instead of blocking; the unread bytes already wake the
  // reader.
  [[maybe_unused]] const ssize_t n = write(static_cast<int>(write_), &byte, 1);
}

void WakePipe::drain() const {
  char buf[256];
  while (read_ != kNone && read(static_cast<int>(read_), buf, sizeof buf) > 0) {
  }
}

}  // namespace tideloom::term
