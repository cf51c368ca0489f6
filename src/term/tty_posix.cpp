/*
 * Keeps a termios as raw bytes inside TtyModes and derives the raw settings from that saved copy.
 * Because raw mode is computed from the saved settings and not from the current ones, applying it
 * again after a stop gives the same result. The settings are read and set through the input
 * descriptor alone.
 */
#include "term/tty.hpp"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tideloom::term {
namespace {

static_assert(sizeof(termios) <= sizeof(TtyModes::storage));

termios termiosOf(const TtyModes& modes) {
  termios t{};
  std::memcpy(&t, modes.storage.data(), sizeof t);
  return t;
}

// Without ISIG, ctrl+c arrives as byte 3 instead of raising SIGINT; without ICRNL, Enter arrives
// as CR. Without OPOST, a newline moves down but no longer returns to column 0.
termios rawFrom(const termios& cooked) {
  termios raw = cooked;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // A blocking read returns as soon as one byte is there, with no timer.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

}  // namespace

bool isTerminal(int fd) { return isatty(fd) == 1; }

bool canAddressCursor(std::string_view termName) {
  return !termName.empty() && termName != "dumb" && termName != "unknown";
}

std::optional<WindowSize> windowSizeOf(int fd) {
  winsize size{};
  // A call that succeeds but reports 0 columns or rows counts as unknown, so callers get no zero
  // size.
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return std::nullopt;
  return WindowSize{size.ws_col, size.ws_row};
}

support::Result<TtyModes> readModes(int inFd, int /*outFd*/) {
  termios t{};
  if (tcgetattr(inFd, &t) != 0) {
    return support::fail(support::ErrorKind::LocalIo,
                         std::string("cannot read the terminal settings: ") + std::strerror(errno));
  }
  TtyModes modes;
  std::memcpy(modes.storage.data(), &t, sizeof t);
  return modes;
}

support::Status setRawModes(int inFd, int /*outFd*/, const TtyModes& saved) {
  const termios raw = rawFrom(termiosOf(saved));
  if (tcsetattr(inFd, TCSANOW, &raw) != 0) {
    return support::fail(support::ErrorKind::LocalIo,
                         std::string("cannot switch the terminal to raw mode: ") + std::strerror(errno));
  }
  return {};
}

void restoreModes(int inFd, int /*outFd*/, const TtyModes& saved, bool drain) noexcept {
  const termios t = termiosOf(saved);
  tcsetattr(inFd, drain ? TCSADRAIN : TCSANOW, &t);
}

}  // namespace tideloom::term
