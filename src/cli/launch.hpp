#pragma once
// Hand-over to the live dashboard.
#include <string_view>

#include "cli/config.hpp"

namespace tideloom::cli {

// Opens the dashboard with the settings; ends the process when it closes (status 0) or through
// fatal when it cannot run.
[[noreturn]] void launchMiner(const FileConfig& cfg, std::string_view intervalText);

}  // namespace tideloom::cli
