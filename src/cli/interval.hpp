#pragma once
// The heartbeat interval of a dashboard run and of `run`.
#include <chrono>
#include <string>
#include <string_view>

namespace tideloom::cli {

// The --interval text if given, else the settings' text, else 30 s; text that does not parse
// also gives 30 s, silently. No range check: the agent loop replaces zero or less with 30 s and
// raises anything below 1 s to 1 s.
std::chrono::nanoseconds chooseInterval(std::string_view flagText, std::string_view settingsText);

// The interval of `run`, whose --interval has passed durationProblem. A settings text (the
// file's or HEARTBEAT_INTERVAL) that does not parse gives 30 s with a warning that names it; an
// unattended node must say why it does not run at the interval it was given.
struct RunInterval {
  std::chrono::nanoseconds interval{0};
  std::string warning;  // "" when the text was used
};
RunInterval chooseRunInterval(std::string_view flagText, std::string_view settingsText);

// "" when the text reads as a duration (or is empty: not given), else why not, naming it (a
// usage error of --interval).
std::string durationProblem(const std::string& text);

}  // namespace tideloom::cli
