#include "term/terminal.hpp"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tideloom::term {
namespace {

constexpr std::string_view kAltScreenOn = "\x1b[?1049h\x1b[2J\x1b[H";
constexpr std::string_view kAltScreenOff = "\x1b[?1049l";
constexpr std::string_view kCursorHide = "\x1b[?25l";
constexpr std::string_view kCursorShow = "\x1b[?25h";
constexpr std::string_view kPasteOn = "\x1b[?2004h";
constexpr std::string_view kPasteOff = "\x1b[?2004l";

}  // namespace

bool TerminalSession::write(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t n = ::write(out_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void TerminalSession::change(std::string_view enable, std::string_view disable) {
  write(enable);
  undo_.emplace_back([this, disable] { write(disable); });
}

support::Status TerminalSession::enter(bool altScreen) {
  if (isatty(in_) != 1 || isatty(out_) != 1) return support::fail(std::string(kNeedsTerminal));
  termios saved{};
  if (tcgetattr(in_, &saved) != 0) {
    return support::fail(std::string("cannot read the terminal settings: ") + std::strerror(errno));
  }
  termios raw = saved;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(in_, TCSANOW, &raw) != 0) {
    return support::fail(std::string("cannot switch the terminal to raw mode: ") +
                         std::strerror(errno));
  }
  undo_.emplace_back([fd = in_, saved] { tcsetattr(fd, TCSADRAIN, &saved); });
  change(kCursorHide, kCursorShow);
  change(kPasteOn, kPasteOff);
  if (altScreen) change(kAltScreenOn, kAltScreenOff);
  return {};
}

void TerminalSession::restore() {
  while (!undo_.empty()) {
    auto step = std::move(undo_.back());
    undo_.pop_back();
    step();
  }
}

}  // namespace tideloom::term
