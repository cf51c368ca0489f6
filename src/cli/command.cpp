/*
 * Makes commands with a common help layout and records a handler's error in the shared ending.
 */
#include "cli/command.hpp"

#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/help_formatter.hpp"

namespace tideloom::cli {

void CommandContext::endWith(support::Status status) const {
  // A success writes nothing, so an error recorded earlier stays.
  if (!status.has_value()) ending->failure = std::move(status.error());
}

CommandPtr newCommand(const std::string& name, const std::string& help, ExtraWords extraWords) {
  auto sub = std::make_shared<CLI::App>(help, name);
  sub->formatter(std::make_shared<HelpFormatter>());
  if (extraWords == ExtraWords::Refused) return sub;
  // The empty group name keeps this option out of the help.
  sub->add_option_function<std::vector<std::string>>("words", [](const std::vector<std::string>&) {})->group("");
  return sub;
}

}  // namespace tideloom::cli
