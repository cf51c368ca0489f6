#pragma once
// What the program does with its console before any command runs: nothing on POSIX
// (console_start_posix.cpp); on Windows (console_start_windows.cpp) UTF-8 output and escape
// sequences on the console, put back as they were at exit, and the refusal of a start from the
// graphical file manager, which would show a console window only to close it at once.
#include <optional>

namespace tideloom::cli {

// The exit status to end with at once, or nullopt to go on with the command line.
std::optional<int> prepareConsole();

}  // namespace tideloom::cli
