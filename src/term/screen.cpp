#include "term/screen.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace tideloom::term {
namespace {

// How long an ESC waits for the rest of a sequence before it counts as the Escape key.
constexpr std::chrono::milliseconds kEscWait{50};

}  // namespace

bool isTerminal(int fd) { return isatty(fd) == 1; }

void Screen::draw(std::string_view view) {
  winsize size{};
  const bool known = ioctl(out_, TIOCGWINSZ, &size) == 0;
  const int columns = known ? size.ws_col : 0;
  const int height = known ? size.ws_row : 0;
  const std::string bytes = frames_.next(view, columns, height);
  if (!bytes.empty()) session_.write(bytes);
}

void Screen::close() {
  if (!altScreen_) session_.write(frames_.leave());
  session_.restore();
}

Screen::Events Screen::wait(int wakeFd) {
  Events events;
  int timeoutMs = -1;
  if (keys_.pending()) {
    const auto now = std::chrono::steady_clock::now();
    if (!keyDeadline_) keyDeadline_ = now + kEscWait;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*keyDeadline_ - now);
    timeoutMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
  }
  pollfd fds[2] = {{in_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  const int ready = poll(fds, 2, timeoutMs);
  if (ready < 0) {
    // EINTR: the caller looks at its state and waits again; anything else would only repeat.
    if (errno != EINTR) events.inputClosed = true;
    return events;
  }
  if (ready == 0) {
    events.keys = keys_.timeout();
    keyDeadline_.reset();
    return events;
  }
  if (fds[1].revents != 0) {
    char buf[256];
    while (read(wakeFd, buf, sizeof buf) > 0) {
    }
  }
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
