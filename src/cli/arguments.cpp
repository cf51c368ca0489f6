/*
 * Rewrites the process's arguments in one pass before the parser sees them. The names of the
 * value-taking flags are gathered from the whole command tree first, because the pass needs them
 * to tell a flag's value from a command word. The tree must therefore be complete before
 * prepareArgs is called.
 */
#include "cli/arguments.hpp"

#include <set>

#include <CLI/CLI.hpp>

namespace tideloom::cli {

namespace {

// Long names (without dashes) of the options that take a value, in any command.
void collectValueFlags(const CLI::App& app, std::set<std::string>& names) {
  for (const CLI::Option* opt : app.get_options()) {
    if (opt->get_positional() || opt->get_expected_max() == 0) continue;
    for (const auto& name : opt->get_lnames()) names.insert(name);
  }
  // The empty filter selects all subcommands; the overload without arguments gives only the parsed
  // ones.
  for (const CLI::App* sub : app.get_subcommands({})) collectValueFlags(*sub, names);
}

}  // namespace

PreparedArgs prepareArgs(const CLI::App& root, int argc, const char* const* argv) {
  std::set<std::string> valueFlags;
  collectValueFlags(root, valueFlags);

  std::vector<std::string> args;
  bool commandSeen = false;
  bool valueNext = false;  // the previous word was a flag that takes the next one as its value
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      // "-- pause" refuses "pause", while a "--" with nothing after it is passed on.
      if (!commandSeen && i + 1 < argc) return {.args = {}, .refused = {argv + i + 1, argv + argc}};
      args.insert(args.end(), argv + i, argv + argc);
      break;
    }
    // In "--config pause" the second word is a value, so it does not set commandSeen.
    const bool isValue = valueNext;
    valueNext = false;
    if (!isValue && arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      const auto eq = arg.find('=');
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      if (eq == std::string::npos) {
        valueNext = valueFlags.count(name) > 0;
      } else if (eq + 1 == arg.size() && valueFlags.count(name) > 0) {
        args.push_back("--" + name);
        args.emplace_back();
        continue;
      }
    } else if (!isValue && !arg.empty() && arg[0] != '-') {
      commandSeen = true;
    }
    args.push_back(arg);
  }
  return {.args = {args.rbegin(), args.rend()}, .refused = {}};
}

}  // namespace tideloom::cli
