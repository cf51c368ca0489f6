/*
 * Fetches the system's English message for an error code and trims its end so that it can stand
 * inside a longer line.
 */
#include "support/windows_error.hpp"

#include <windows.h>

namespace tideloom::support {

std::string windowsErrorText(unsigned long code) {
  char text[512] = {};
  // Inserts are ignored because no arguments are passed for placeholders such as %1. On failure n
  // is 0, which leads to the "error N" text below.
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                 MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), text, sizeof text, nullptr);
  std::string out(text, n);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
    out.pop_back();
  }
  return out.empty() ? "error " + std::to_string(code) : out;
}

std::string lastWindowsErrorText() { return windowsErrorText(GetLastError()); }

}  // namespace tideloom::support
