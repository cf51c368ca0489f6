#pragma once
// The command line's one way to report a failure: "✗" and the message on standard error.
#include <string_view>

namespace tideloom::cli {

// Flushes standard output first so that what was printed stays in order. The message is made
// terminal-safe (newlines kept) and every secret in it masked: it often carries a server's reply
// body, which may quote the token. When journald reads standard error (JOURNAL_STREAM), each line
// starts with the error priority "<3>".
void printFailure(std::string_view message);

// A line the user should see while the command goes on ("!" and the message, on standard error),
// such as a file left readable by others.
void printNotice(std::string_view message);

}  // namespace tideloom::cli
