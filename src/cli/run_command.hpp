#pragma once
// The `run` command: the node as a service, without the dashboard.
#include <memory>

namespace CLI {
class App;
}

namespace tideloom::cli {

std::shared_ptr<CLI::App> cmdRun();

}  // namespace tideloom::cli
