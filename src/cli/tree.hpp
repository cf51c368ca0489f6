#pragma once
// The command tree: the root command, its eight subcommands, help, completion and --version.
#include <memory>

namespace CLI {
class App;
}

namespace tideloom::cli {

// Handlers run from within parsing; they never throw parser errors back and end the process
// through fatal on failure. The parser's own errors are left to the caller.
std::unique_ptr<CLI::App> buildApp();

}  // namespace tideloom::cli
