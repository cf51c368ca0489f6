/*
 * Turns the key decoder's patience into a limit for the wait and an expiry check after it, and
 * sends frames to the session. The deadline outlives a single wait.
 */
#include "term/screen.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "support/text.hpp"
#include "term/line_fit.hpp"

namespace tideloom::term {

int Screen::waitLimitMs(std::optional<std::chrono::milliseconds> timeout) {
  int timeoutMs = timeout ? static_cast<int>(std::clamp<std::int64_t>(timeout->count(), 0, 1 << 30)) : -1;
  if (const auto patience = keys_.patience()) {
    const Clock::time_point now = now_();
    // Set once and kept, so wake-ups for timers or messages do not prolong an ESC's wait.
    if (!keyDeadline_) keyDeadline_ = now + *patience;
    // Rounded up: 0.4 ms left becomes 1, where 0 would make the loop spin until the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*keyDeadline_ - now);
    const int leftMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    // No limit (-1) with 50 ms left gives 50; a 20 ms timer stays 20.
    timeoutMs = timeoutMs < 0 ? leftMs : std::min(timeoutMs, leftMs);
  }
  return timeoutMs;
}

void Screen::timeOutKeys(Events& events, bool inputReady) {
  // Input already waiting may complete the sequence, so it is read first.
  if (keys_.pending() && keyDeadline_ && now_() >= *keyDeadline_ && !inputReady) {
    events.keys = keys_.timeout();
    keyDeadline_.reset();
  }
}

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

}  // namespace tideloom::term
