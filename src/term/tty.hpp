#pragma once
// What the runtime asks of the terminal before and while it runs: the platform's side of the
// terminal layer (tty_posix.cpp: termios and ioctl; tty_windows.cpp: the console's modes).
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "support/error.hpp"

namespace tideloom::term {

struct WindowSize {
  int columns = 0;
  int rows = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

bool isTerminal(int fd);
// Whether a terminal of this TERM can place the cursor: not "dumb" or "unknown" (an editor's
// shell buffer, a pipe pretending to be a terminal), nor unset or empty where TERM names the
// terminal (POSIX; a Windows console sets no TERM and places the cursor in its VT mode).
bool canAddressCursor(std::string_view termName);
// The size of the terminal on `fd`; nullopt when it cannot be read or is zero.
std::optional<WindowSize> windowSizeOf(int fd);

// The terminal's settings as they were before a full-screen program changed them (a termios on
// POSIX; the console's modes and code pages on Windows), in plain storage, so that the emergency
// restore can keep a copy and set it back from a signal handler.
struct TtyModes {
  alignas(std::max_align_t) std::array<std::byte, 256> storage{};
};

// The current settings of the terminal on `inFd` and `outFd`.
support::Result<TtyModes> readModes(int inFd, int outFd);
// Raw input from `saved`: no echo, no line editing, keys such as ctrl+c arrive as bytes; on
// Windows also virtual-terminal input and output and UTF-8 code pages.
support::Status setRawModes(int inFd, int outFd, const TtyModes& saved);
// Puts `saved` back; with `drain`, after what was written has gone out. Async-signal-safe.
void restoreModes(int inFd, int outFd, const TtyModes& saved, bool drain) noexcept;

}  // namespace tideloom::term
