// `tideloom completion SHELL`: the completion script of the command tree for bash, zsh or fish.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command.hpp"
#include "cli/completion.hpp"

namespace tideloom::cli {

namespace {

struct CompletionOptions {
  std::string shell;
};

void bindCompletionFlags(CLI::App& sub, CompletionOptions& options) {
  sub.add_option("shell", options.shell, "bash, zsh or fish")
      ->required()
      ->check(CLI::IsMember({"bash", "zsh", "fish"}));
}

// The values of a flag that the parser checks against a set: its type name reads "TEXT:{a,b}".
std::vector<std::string> choicesOf(const CLI::Option& opt) {
  const std::string type = opt.get_type_name();
  // For "TEXT:{bash,zsh,fish}" the marker is found at 4 and the size is 20, so the list is the 13
  // characters from 6: "bash,zsh,fish". A type name without the marker or the closing brace yields
  // no values.
  const auto open = type.find(":{");
  if (open == std::string::npos || type.back() != '}') return {};
  std::vector<std::string> values;
  std::string list = type.substr(open + 2, type.size() - open - 3);
  for (size_t from = 0; from <= list.size();) {
    // After the last comma find returns npos, which min turns into the end of the list, so the
    // last piece is still taken and from = size + 1 ends the loop. Empty pieces are skipped.
    const size_t comma = std::min(list.find(',', from), list.size());
    if (comma > from) values.push_back(list.substr(from, comma - from));
    from = comma + 1;
  }
  return values;
}

std::vector<FlagInfo> flagsOf(const CLI::App& app) {
  std::vector<FlagInfo> flags;
  for (const CLI::Option* opt : app.get_options()) {
    if (opt->get_positional()) continue;
    const bool takesValue = opt->get_expected_max() > 0;
    const bool takesFile = takesValue && opt->get_type_name() == "FILE";
    const auto values = takesValue ? choicesOf(*opt) : std::vector<std::string>{};
    // Each spelling becomes an entry of its own, so -h and --help are listed separately with the
    // same description.
    for (const auto& n : opt->get_lnames())
      flags.push_back({"--" + n, takesValue, takesFile, values, opt->get_description()});
    for (const auto& n : opt->get_snames())
      flags.push_back({"-" + n, takesValue, takesFile, values, opt->get_description()});
  }
  return flags;
}

// The tree as the completion scripts see it; help offers the command names, completion the
// shells.
CommandTree describe(const CLI::App& root) {
  CommandTree tree{.program = root.get_name(), .flags = flagsOf(root), .commands = {}};
  // An empty filter returns every subcommand; without an argument, only those parsed on this
  // command line would come back.
  for (const CLI::App* sub : root.get_subcommands({})) {
    tree.commands.push_back({.name = sub->get_name(),
                             .aliases = sub->get_aliases(),
                             .help = sub->get_description(),
                             .flags = flagsOf(*sub),
                             .words = {}});
  }
  // A second pass, since the words of help need the finished list, including commands registered
  // after it.
  for (auto& c : tree.commands) {
    if (c.name == "help") {
      for (const auto& other : tree.commands) c.words.push_back(other.name);
    } else if (c.name == "completion") {
      c.words = {"bash", "zsh", "fish"};
    }
  }
  return tree;
}

support::Status runCompletion(const CompletionOptions& options, const CLI::App& root) {
  const auto script = completionScript(describe(root), options.shell);
  if (!script.has_value()) return support::fail(support::ErrorKind::Refused, "unknown shell \"" + options.shell + "\"");
  std::fputs(script->c_str(), stdout);
  return {};
}

}  // namespace

CommandPtr completionCommand(const CLI::App& root, const CommandContext& context) {
  auto sub = newCommand("completion", "Print the shell completion script (bash, zsh or fish)", ExtraWords::Refused);
  auto options = std::make_shared<CompletionOptions>();
  bindCompletionFlags(*sub, *options);
  // The parser writes through a reference into *options, so the shared pointer captured here keeps
  // that record alive after this function returns. root is held by reference and must outlive the
  // callback; describing it only when the callback runs also picks up commands added later.
  sub->callback([options, &root, context] { context.endWith(runCompletion(*options, root)); });
  return sub;
}

}  // namespace tideloom::cli
