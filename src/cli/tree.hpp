#pragma once
// The command tree: the root command, its eight subcommands, help, completion and --version.
#include <memory>

#include "cli/ending.hpp"

namespace CLI {
class App;
}

namespace tideloom::cli {

// Handlers run from within parsing and never throw parser errors back: the handler that runs
// records how it ended in `ending`, which must outlive the tree. The parser's own errors are left
// to the caller.
std::unique_ptr<CLI::App> buildApp(Ending& ending);

}  // namespace tideloom::cli
