#pragma once
// Descriptors 0, 1 and 2 as the rest of the program expects them.
namespace tideloom::cli {

// Opens /dev/null on each of standard input, output and error that is closed, before anything
// else is opened: a file opened later would otherwise get that number, and a log line or a
// failure line would be written into it (the one-node lock file, the configuration).
void openClosedStandardStreams();

}  // namespace tideloom::cli
