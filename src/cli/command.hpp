#pragma once
// What every command of the tree shares: a command is made by one function, which binds its
// flags to its options and sets the handler that runs it.
#include <memory>
#include <string>

#include "cli/ending.hpp"
#include "cli/settings.hpp"
#include "support/error.hpp"

namespace CLI {
class App;
}

namespace tideloom::cli {

using CommandPtr = std::shared_ptr<CLI::App>;

// Handed to every command: the --config value of the root and of every command (bound by the
// tree), and where the handler that runs records how it ended. Both outlive the tree's parse.
struct CommandContext {
  std::shared_ptr<SettingsFlags> settingsFlags;
  Ending* ending = nullptr;

  // The settings the flags name, resolved when the handler runs.
  Settings settings() const { return resolveSettings(*settingsFlags); }
  // A handler's outcome as the run's ending.
  void endWith(support::Status status) const;
};

// Whether a command takes and ignores extra words. Where it does, a hidden positional swallows
// them, so that an unknown flag still fails as one instead of passing as an extra word.
enum class ExtraWords { Ignored, Refused };

// A command with the tree's help layout.
CommandPtr newCommand(const std::string& name, const std::string& help, ExtraWords extraWords = ExtraWords::Ignored);

// The commands, each in its file with its options.
CommandPtr loginCommand(const CommandContext& context);
CommandPtr profileCommand(const CommandContext& context);
CommandPtr jobsCommand(const CommandContext& context);
CommandPtr rewardsCommand(const CommandContext& context);
CommandPtr statusCommand(const CommandContext& context);
CommandPtr startCommand(const CommandContext& context);
CommandPtr pauseCommand(const CommandContext& context);
CommandPtr resumeCommand(const CommandContext& context);
CommandPtr runCommand(const CommandContext& context);
// help and completion describe the finished tree `root`, which must outlive them.
CommandPtr helpCommand(const CLI::App& root, const CommandContext& context);
CommandPtr completionCommand(const CLI::App& root, const CommandContext& context);

// The dashboard, after the first-run questions when no token is configured: `start`, and the
// program run without a command.
support::Status openDashboard(const CommandContext& context, std::string_view intervalText);

}  // namespace tideloom::cli
