#pragma once
// The system's text for a Windows error code, on one line without the final full stop
// (windows_error.cpp; built for Windows only).
#include <string>

namespace tideloom::support {

std::string windowsErrorText(unsigned long code);
// The text of GetLastError().
std::string lastWindowsErrorText();

}  // namespace tideloom::support
