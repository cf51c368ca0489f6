/*
 * Changes two parts of CLI11's help text: the spacing after the description, and the subcommands,
 * which become one sorted list under a single heading.
 */
#include "cli/help_formatter.hpp"

#include <algorithm>
#include <sstream>
#include <vector>

namespace tideloom::cli {

std::string HelpFormatter::make_description(const CLI::App* app) const {
  const std::string text = CLI::Formatter::make_description(app);
  // An empty description stays empty, so it adds no blank line.
  return text.empty() ? text : text + "\n";
}

std::string HelpFormatter::make_subcommands(const CLI::App* app, CLI::AppFormatMode /*mode*/) const {
  // The empty filter yields every registered subcommand; a call without argument would yield only
  // those parsed.
  std::vector<const CLI::App*> subs = app->get_subcommands({});
  if (subs.empty()) return "";
  std::sort(subs.begin(), subs.end(),
            [](const CLI::App* a, const CLI::App* b) { return a->get_name() < b->get_name(); });
  std::string out = "\nCommands:\n";
  for (const CLI::App* sub : subs) {
    std::string name = sub->get_name();
    // A command x with aliases a and b is listed as "x (a, b)".
    if (const auto& aliases = sub->get_aliases(); !aliases.empty()) {
      name += " (";
      for (size_t i = 0; i < aliases.size(); ++i) name += (i ? ", " : "") + aliases[i];
      name += ")";
    }
    std::ostringstream line;
    CLI::detail::format_help(line, name, sub->get_description(), get_column_width());
    out += line.str();
  }
  return out;
}

}  // namespace tideloom::cli
