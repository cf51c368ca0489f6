#pragma once
// The `run` command: the node as a service, without the dashboard.
#include <memory>

#include "cli/ending.hpp"
#include "cli/settings.hpp"

namespace CLI {
class App;
}

namespace tideloom::cli {

// Its handler reads the settings named by `settingsFlags` and records how it ended in `ending`.
std::shared_ptr<CLI::App> cmdRun(const std::shared_ptr<SettingsFlags>& settingsFlags, Ending& ending);

}  // namespace tideloom::cli
