#pragma once
// The `run` command: the node as a service, without the dashboard.
#include <memory>

#include "cli/ending.hpp"

namespace CLI {
class App;
}

namespace tideloom::cli {

// Its handler records how it ended in `ending`.
std::shared_ptr<CLI::App> cmdRun(Ending& ending);

}  // namespace tideloom::cli
