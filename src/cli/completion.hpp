#pragma once
// Shell completion scripts generated from a plain description of the command tree.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tideloom::cli {

struct FlagInfo {
  std::string name;  // with its dashes: "--token", "-h"
  bool takesValue = false;
  bool takesFile = false;           // its value is a file name
  std::vector<std::string> values;  // the fixed values it takes, if any
  std::string help;
};

struct CommandInfo {
  std::string name;
  std::vector<std::string> aliases;
  std::string help;
  std::vector<FlagInfo> flags;
  std::vector<std::string> words;  // fixed choices for its positional words
};

struct CommandTree {
  std::string program;
  std::vector<FlagInfo> flags;  // the root's
  std::vector<CommandInfo> commands;
};

// The script for "bash", "zsh" or "fish"; nullopt for any other shell.
std::optional<std::string> completionScript(const CommandTree& tree, std::string_view shell);

}  // namespace tideloom::cli
