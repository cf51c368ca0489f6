/*
 * Lets the command line go on at once, without touching the console.
 */
#include "cli/console_start.hpp"

namespace tideloom::cli {

std::optional<int> prepareConsole() { return std::nullopt; }

}  // namespace tideloom::cli
