/*
 * Saves the console's two modes and two code pages as bytes inside TtyModes, and computes the raw
 * modes from that copy. Setting them goes input first, then output, then code pages, and each mode
 * is tried with an optional flag before the plain form. A failure on the way leaves the earlier
 * settings back in place, since the caller then runs no undo.
 */
#include "term/tty.hpp"

#include <io.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "support/windows_error.hpp"

namespace tideloom::term {
namespace {

struct ConsoleModes {
  DWORD input = 0;
  DWORD output = 0;
  UINT inputCodePage = 0;
  UINT outputCodePage = 0;
};
static_assert(sizeof(ConsoleModes) <= sizeof(TtyModes::storage));

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

ConsoleModes modesOf(const TtyModes& modes) {
  ConsoleModes m;
  std::memcpy(&m, modes.storage.data(), sizeof m);
  return m;
}

}  // namespace

bool isTerminal(int fd) {
  DWORD mode = 0;
  // GetConsoleMode fails for a file or a pipe, so its success is the test.
  return GetConsoleMode(handleOf(fd), &mode) != 0;
}

bool canAddressCursor(std::string_view termName) { return termName != "dumb" && termName != "unknown"; }

std::optional<WindowSize> windowSizeOf(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(handleOf(fd), &info) == 0) return std::nullopt;
  // The visible window is measured, not the whole scroll-back buffer. Its edges are inclusive,
  // hence the + 1: Left 0 and Right 119 make 120 columns.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (columns <= 0 || rows <= 0) return std::nullopt;
  return WindowSize{columns, rows};
}

support::Result<TtyModes> readModes(int inFd, int outFd) {
  ConsoleModes m;
  // Both descriptors must be consoles; redirecting either one makes this fail.
  if (GetConsoleMode(handleOf(inFd), &m.input) == 0 || GetConsoleMode(handleOf(outFd), &m.output) == 0) {
    return support::fail(support::ErrorKind::LocalIo,
                         "cannot read the console's modes: " + support::lastWindowsErrorText());
  }
  m.inputCodePage = GetConsoleCP();
  m.outputCodePage = GetConsoleOutputCP();
  TtyModes modes;
  std::memcpy(modes.storage.data(), &m, sizeof m);
  return modes;
}

support::Status setRawModes(int inFd, int outFd, const TtyModes& saved) {
  const ConsoleModes m = modesOf(saved);
  // Keys as bytes: no echo, no line editing, ctrl+c as a key rather than a control event.
  const DWORD rawInput =
      (m.input & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT)) |
      ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;
  // Without the virtual-terminal input mode the console still reports every key by its code.
  if (SetConsoleMode(handleOf(inFd), rawInput | ENABLE_VIRTUAL_TERMINAL_INPUT) == 0 &&
      SetConsoleMode(handleOf(inFd), rawInput) == 0) {
    return support::fail(support::ErrorKind::LocalIo,
                         "cannot switch the console to raw input: " + support::lastWindowsErrorText());
  }
  // Escape sequences need the processing flag, so it is in both attempts; only the newline flag
  // may be given up.
  const DWORD vtOutput = m.output | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
  if (SetConsoleMode(handleOf(outFd), vtOutput | DISABLE_NEWLINE_AUTO_RETURN) == 0 &&
      SetConsoleMode(handleOf(outFd), vtOutput) == 0) {
    // Input is already raw here. TerminalSession::enter() returns on failure before it has pushed
    // an undo step, so the old input mode must be put back now.
    SetConsoleMode(handleOf(inFd), m.input);
    return support::fail(
        support::ErrorKind::LocalIo,
        "the console does not take escape sequences (Windows 10 or later): " + support::lastWindowsErrorText());
  }
  // Changed last, once both modes hold, so the failure paths above have no code page to restore.
  SetConsoleCP(CP_UTF8);
  SetConsoleOutputCP(CP_UTF8);
  return {};
}

void restoreModes(int inFd, int outFd, const TtyModes& saved, bool /*drain*/) noexcept {
  const ConsoleModes m = modesOf(saved);
  SetConsoleMode(handleOf(inFd), m.input);
  SetConsoleMode(handleOf(outFd), m.output);
  // Zero is what the Get calls return on failure, so there is no page to put back.
  if (m.inputCodePage != 0) SetConsoleCP(m.inputCodePage);
  if (m.outputCodePage != 0) SetConsoleOutputCP(m.outputCodePage);
}

}  // namespace tideloom::term
