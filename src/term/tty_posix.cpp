#include "term/tty.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

namespace tideloom::term {

bool isTerminal(int fd) { return isatty(fd) == 1; }

bool canAddressCursor(std::string_view termName) {
  return !termName.empty() && termName != "dumb" && termName != "unknown";
}

std::optional<WindowSize> windowSizeOf(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return std::nullopt;
  return WindowSize{size.ws_col, size.ws_row};
}

}  // namespace tideloom::term
