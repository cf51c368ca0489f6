/*
 * Turns fields of a JSON list item into table cells, with a fixed text where the field is missing.
 */
#include "cli/reports.hpp"
#include "support/text.hpp"

namespace tideloom::cli {

std::string shortIdCell(const client::Json& item, std::string_view key) {
  const client::Json* id = support::json::find(item, key);
  if (id == nullptr || !id->is_string()) return "";
  const auto& text = id->get_ref<const std::string&>();
  // A shorter id stays whole, as substr clamps; the cut comes first, so terminalSafe gets at most
  // eight bytes.
  return support::terminalSafe(std::string_view(text).substr(0, 8));
}

std::string timeCell(const client::Json& item) {
  const client::Json* at = support::json::find(item, "created_at");
  if (at == nullptr || at->is_null()) return "<nil>";
  if (at->is_string()) return support::terminalSafe(at->get_ref<const std::string&>());
  return support::terminalSafe(support::json::encode(*at));
}

}  // namespace tideloom::cli
