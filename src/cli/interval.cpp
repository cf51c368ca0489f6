#include "cli/interval.hpp"

#include "support/duration.hpp"

namespace tideloom::cli {

std::chrono::nanoseconds chooseInterval(std::string_view flagText, std::string_view settingsText) {
  constexpr std::chrono::nanoseconds kDefault = std::chrono::seconds(30);
  const std::string_view text = !flagText.empty() ? flagText : settingsText;
  if (text.empty()) return kDefault;
  return support::parseDuration(text).value_or(kDefault);
}

}  // namespace tideloom::cli
