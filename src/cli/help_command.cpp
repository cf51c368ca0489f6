// `tideloom help [COMMAND]`: the root's help, or the help of the command named.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command.hpp"

namespace tideloom::cli {

namespace {

struct HelpOptions {
  std::vector<std::string> command;  // the topic and any words after it
};

void bindHelpFlags(CLI::App& sub, HelpOptions& options) {
  sub.add_option("command", options.command, "the command to explain");
}

const CLI::App* findCommand(const CLI::App& root, const std::string& word) {
  for (const CLI::App* sub : root.get_subcommands({})) {
    if (sub->check_name(word)) return sub;
  }
  return nullptr;
}

support::Status runHelp(const HelpOptions& options, const CLI::App& root) {
  if (options.command.empty()) {
    // root.help() would describe the selected command, which is help itself.
    const std::string text = root.get_formatter()->make_help(&root, root.get_name(), CLI::AppFormatMode::Normal);
    std::fputs(text.c_str(), stdout);
    return {};
  }
  const CLI::App* sub = findCommand(root, options.command.front());
  if (sub == nullptr) {
    return support::fail(support::ErrorKind::Refused, "unknown help topic \"" + options.command.front() + "\"");
  }
  std::fputs(sub->help(root.get_name()).c_str(), stdout);
  return {};
}

}  // namespace

CommandPtr helpCommand(const CLI::App& root, const CommandContext& context) {
  auto sub = newCommand("help", "Help about any command", ExtraWords::Refused);
  auto options = std::make_shared<HelpOptions>();
  bindHelpFlags(*sub, *options);
  sub->callback([options, &root, context] { context.endWith(runHelp(*options, root)); });
  return sub;
}

}  // namespace tideloom::cli
