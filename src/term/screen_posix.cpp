// Waiting for input or a wake-up: poll() on the terminal and the wake pipe.
#include "term/screen.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace tideloom::term {

Screen::Events Screen::wait(const WakePipe& wake, std::optional<std::chrono::milliseconds> timeout) {
  Events events;
  const int timeoutMs = waitLimitMs(timeout);
  pollfd fds[2] = {{in_, POLLIN, 0}, {static_cast<int>(wake.handle()), POLLIN, 0}};
  const int ready = poll(fds, 2, timeoutMs);
  if (ready < 0) {
    // EINTR: the caller looks at its state and waits again; anything else would only repeat.
    if (errno != EINTR) events.inputClosed = true;
    return events;
  }
  if (fds[1].revents != 0) wake.drain();
  timeOutKeys(events, (fds[0].revents & POLLIN) != 0);
  if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
    char buf[4096];
    const ssize_t n = read(in_, buf, sizeof buf);
    if (n > 0) {
      events.keys = keys_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
      keyDeadline_.reset();  // a sequence still unfinished waits afresh from its last byte
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      events.inputClosed = true;
    }
  }
  return events;
}

}  // namespace tideloom::term
