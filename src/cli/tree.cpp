/*
 * Assembles the command tree: the root, its subcommands, the shared --config option and the rule
 * for repeated flags. The order of the steps matters, since the passes over the subcommands reach
 * only those already added. Handlers do their work when the tree is parsed and report through the
 * Ending given to buildApp(), which therefore has to outlive the returned app.
 */
#include "cli/tree.hpp"

#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "build_info.hpp"
#include "cli/command.hpp"
#include "cli/help_formatter.hpp"

namespace tideloom::cli {

namespace {

constexpr const char* kRootShort = "TideLoom miner — double-click / run to open the live dashboard";
constexpr const char* kRootLong =
    "Like other miners: run the exe/binary and get a live TUI with jobs, rewards, XP, and credits. "
    "Subcommands still available for scripts.";

// --config FILE, for the root and every command that reads the settings.
void addConfigFlag(CLI::App& app, SettingsFlags& settingsFlags) {
  // CLI11 throws when an option name is added twice, so a command that already has its own
  // --config keeps it.
  if (app.get_option_no_throw("--config") != nullptr) return;
  app.add_option("--config", settingsFlags.configFile,
                 "settings file instead of ~/.config/tideloom/config.json (also: TIDELOOM_CONFIG)")
      ->type_name("FILE");
}

// A flag given twice takes its last value, as users expect, instead of failing.
void lastOneWins(CLI::App& app) {
  for (CLI::Option* opt : app.get_options()) {
    // Positionals and options that take several values keep their policy, as taking the last would
    // drop values the user meant to give.
    if (!opt->get_positional() && opt->get_expected_max() <= 1) {
      opt->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
  }
  // The empty filter selects every subcommand that was added; without an argument the call would
  // return only those parsed.
  for (CLI::App* sub : app.get_subcommands({})) lastOneWins(*sub);
}

}  // namespace

std::unique_ptr<CLI::App> buildApp(Ending& ending) {
  auto root = std::make_unique<CLI::App>(std::string(kRootShort) + "\n\n" + kRootLong, "tideloom");
  root->formatter(std::make_shared<HelpFormatter>());
  root->set_version_flag("--version", std::string("tideloom ") + build::kVersion);
  // None is allowed as well, for the bare call that opens the dashboard.
  root->require_subcommand(0, 1);
  // One --config value, whichever command's flag set it: the handlers own copies of the context.
  const CommandContext context{.settingsFlags = std::make_shared<SettingsFlags>(), .ending = &ending};
  for (const CommandPtr& sub : {loginCommand(context), profileCommand(context), jobsCommand(context),
                                rewardsCommand(context), startCommand(context), pauseCommand(context),
                                resumeCommand(context), statusCommand(context), runCommand(context)}) {
    root->add_subcommand(sub);
  }
  addConfigFlag(*root, *context.settingsFlags);
  for (CLI::App* sub : root->get_subcommands({})) addConfigFlag(*sub, *context.settingsFlags);
  // Added after the loop above, so help and completion are not given --config by it, but before
  // lastOneWins(), which covers them too.
  root->add_subcommand(helpCommand(*root, context));
  root->add_subcommand(completionCommand(*root, context));
  lastOneWins(*root);

  // The callback is stored in the root itself and so refers to it without owning it. The reference
  // stays valid after the return because only the pointer moves, not the app.
  CLI::App& app = *root;
  root->callback([&app, context] {
    // The root's callback also runs when a subcommand was given; without this test the dashboard
    // would open after that command.
    if (app.get_subcommands().empty()) context.endWith(openDashboard(context, ""));
  });
  return root;
}

}  // namespace tideloom::cli
