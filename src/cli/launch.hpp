#pragma once
// Hand-over to the live dashboard.
#include <string_view>

#include "cli/settings.hpp"
#include "support/error.hpp"

namespace tideloom::cli {

// Opens the dashboard with the settings and returns when it has closed, or the reason it could
// not run. Threads it started (the agent loop, requests in flight) may still run afterwards.
support::Status launchMiner(const Settings& settings, std::string_view intervalText);

}  // namespace tideloom::cli
