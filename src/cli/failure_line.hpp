#pragma once
// The command line's one way to report a failure: "✗" and the message on standard error.
#include <string_view>

namespace tideloom::cli {

// Flushes standard output first so that what was printed stays in order. The message is made
// terminal-safe (newlines kept): it often carries a server's reply body. When journald reads
// standard error (JOURNAL_STREAM), each line starts with the error priority "<3>".
void printFailure(std::string_view message);

}  // namespace tideloom::cli
