/*
 * Picks the heartbeat interval from two texts and words the complaints about unreadable ones. The
 * choice itself always yields an interval; chooseRunInterval parses the settings text again to
 * learn whether a warning is due.
 */
#include "cli/interval.hpp"

#include "support/duration.hpp"
#include "support/text.hpp"

namespace tideloom::cli {

std::chrono::nanoseconds chooseInterval(std::string_view flagText, std::string_view settingsText) {
  constexpr std::chrono::nanoseconds kDefault = std::chrono::seconds(30);
  // A flag "10s" beats settings "1m"; a flag that does not parse gives 30 s, not the settings'
  // value.
  const std::string_view text = !flagText.empty() ? flagText : settingsText;
  if (text.empty()) return kDefault;
  return support::parseDuration(text).value_or(kDefault);
}

RunInterval chooseRunInterval(std::string_view flagText, std::string_view settingsText) {
  RunInterval chosen{chooseInterval(flagText, settingsText), ""};
  // A bad settings text goes unmentioned when a flag overrides it.
  if (flagText.empty() && !settingsText.empty() && !support::parseDuration(settingsText).has_value()) {
    // Appended piece by piece: g++ -O3 misreads `"literal" + std::string` as an overflow.
    chosen.warning = "heartbeat interval \"";
    chosen.warning += support::terminalSafe(settingsText);
    // The "30s" repeats kDefault of chooseInterval: change both together.
    chosen.warning += "\" (config file or HEARTBEAT_INTERVAL) is not a duration: using 30s";
  }
  return chosen;
}

std::string durationProblem(const std::string& text) {
  if (text.empty() || support::parseDuration(text).has_value()) return "";  // empty: as if not given
  std::string problem = "\"";
  problem += support::terminalSafe(text);
  problem += "\" is not a duration (such as 30s, 1m30s or 1.5h)";
  return problem;
}

}  // namespace tideloom::cli
