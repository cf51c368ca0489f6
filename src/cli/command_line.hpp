#pragma once
// One run of the command line: the tree built, the arguments parsed, the chosen handler run.
#include "cli/ending.hpp"

namespace tideloom::cli {

// argv[0] is the program's name. Parser errors, help and --version print what the parser prints
// (exit status 1 for errors, 0 otherwise); a handler's error comes back in Ending::failure
// unprinted, with exit status 1.
Ending runCommandLine(int argc, const char* const* argv);

}  // namespace tideloom::cli
