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
  if (read_ >= 0) close(read_);
  if (write_ >= 0) close(write_);
}

void WakePipe::notify() const {
  if (write_ < 0) return;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(write_, &byte, 1);
}

}  // namespace tideloom::term
