#include "term/screen.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "support/text.hpp"
#include "term/line_fit.hpp"

namespace tideloom::term {

void Screen::draw(std::string_view view, WindowSize size) {
  const std::string bytes = frames_.next(view, size);
  if (!bytes.empty()) session_.write(bytes);
}

void Screen::reenter() {
  session_.reenter();
  frames_.invalidate();
}

void Screen::print(std::string_view view) {
  // Whole lines: the terminal wraps what is wider than the window, so that the scrollback keeps
  // all of it. Fitting still drops what could move the cursor.
  constexpr int kUnclipped = 1 << 16;
  std::string out;
  for (const std::string_view line : support::splitLines(view, support::FinalNewline::EndsLine)) {
    out += fitLine(line, kUnclipped);
    out += "\r\n";
  }
  session_.write(out);
}

Screen::Events Screen::wait(int wakeFd, std::optional<std::chrono::milliseconds> timeout) {
  Events events;
  int timeoutMs = timeout ? static_cast<int>(std::clamp<std::int64_t>(timeout->count(), 0, 1 << 30)) : -1;
  if (const auto patience = keys_.patience()) {
    const Clock::time_point now = now_();
    if (!keyDeadline_) keyDeadline_ = now + *patience;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*keyDeadline_ - now);
    const int leftMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    timeoutMs = timeoutMs < 0 ? leftMs : std::min(timeoutMs, leftMs);
  }
  pollfd fds[2] = {{in_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  const int ready = poll(fds, 2, timeoutMs);
  if (ready < 0) {
    // EINTR: the caller looks at its state and waits again; anything else would only repeat.
    if (errno != EINTR) events.inputClosed = true;
    return events;
  }
  if (fds[1].revents != 0) {
    char buf[256];
    while (read(wakeFd, buf, sizeof buf) > 0) {
    }
  }
  if (keys_.pending() && keyDeadline_ && now_() >= *keyDeadline_ && (fds[0].revents & POLLIN) == 0) {
    events.keys = keys_.timeout();
    keyDeadline_.reset();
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
