#pragma once
// The command line's one way to fail: "✗" and the message on standard error, exit status 1.
#include <string_view>

namespace tideloom::cli {

// Flushes standard output first so that what was printed stays in order. The message is made
// terminal-safe (newlines kept): it often carries a server's reply body.
[[noreturn]] void fatal(std::string_view message);

}  // namespace tideloom::cli
