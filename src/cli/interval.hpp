#pragma once
// The heartbeat interval of a dashboard run.
#include <chrono>
#include <string_view>

namespace tideloom::cli {

// The --interval text if given, else the settings' text, else 30 s; text that does not parse
// also gives 30 s, silently. No range check: the dashboard replaces zero or less itself.
std::chrono::nanoseconds chooseInterval(std::string_view flagText, std::string_view settingsText);

}  // namespace tideloom::cli
