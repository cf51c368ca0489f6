#include "cli/tree.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "build_info.hpp"
#include "cli/completion.hpp"
#include "cli/launch.hpp"
#include "cli/reports.hpp"
#include "cli/run_command.hpp"
#include "cli/setup.hpp"

namespace tideloom::cli {

namespace {

using AppPtr = std::shared_ptr<CLI::App>;

constexpr const char* kRootShort = "TideLoom miner — double-click / run to open the live dashboard";
constexpr const char* kRootLong =
    "Like other miners: run the exe/binary and get a live TUI with jobs, rewards, XP, and credits. "
    "Subcommands still available for scripts.";

// Lists subcommands in alphabetical order with their aliases.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_description(const CLI::App* app) const override {
    const std::string text = CLI::Formatter::make_description(app);
    return text.empty() ? text : text + "\n";
  }

  std::string make_subcommands(const CLI::App* app, CLI::AppFormatMode /*mode*/) const override {
    std::vector<const CLI::App*> subs = app->get_subcommands({});
    if (subs.empty()) return "";
    std::sort(subs.begin(), subs.end(),
              [](const CLI::App* a, const CLI::App* b) { return a->get_name() < b->get_name(); });
    std::string out = "\nCommands:\n";
    for (const CLI::App* sub : subs) {
      std::string name = sub->get_name();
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
};

// Subcommands take and ignore extra words; a hidden positional swallows them, so that an
// unknown flag still fails as one instead of passing as an extra word.
AppPtr command(const std::string& name, const std::string& help) {
  auto sub = std::make_shared<CLI::App>(help, name);
  sub->formatter(std::make_shared<HelpFormatter>());
  sub->add_option_function<std::vector<std::string>>("words", [](const std::vector<std::string>&) {})->group("");
  return sub;
}

// A handler's outcome as the run's ending.
void endWith(Ending& ending, support::Status status) {
  if (!status.has_value()) ending.failure = std::move(status.error());
}

// The dashboard, after the first-run questions when no token is configured.
support::Status openDashboard(Ending& ending, std::string_view intervalText) {
  const auto cfg = ensureConfigured();
  if (!cfg.has_value()) return tl::unexpected(cfg.error());
  ending.threadsMayRun = true;
  return launchMiner(*cfg, intervalText);
}

AppPtr cmdLogin(Ending& ending) {
  auto sub = command("login", "Save server URL + node token to ~/.config/tideloom/");
  auto flags = std::make_shared<LoginFlags>();
  flags->server = build::kDefaultServerUrl;
  CLI::Option* token = sub->add_option("--token", flags->token, "node authentication token")->type_name("TOKEN");
  sub->add_option("--server", flags->server, "API base URL")->capture_default_str()->type_name("URL");
  sub->add_option("--name", flags->name, "display name (local)")->type_name("NAME");
  sub->add_option_function<std::string>(
         "--token-file", [flags](const std::string& path) { flags->tokenFile = path; },
         "read the token from the first line of FILE (- for standard input)")
      ->type_name("FILE")
      ->excludes(token);
  sub->callback([flags, &ending] { endWith(ending, runLogin(*flags)); });
  return sub;
}

// A report command: its handler with the --json flag.
AppPtr reportCommand(Ending& ending, const std::string& name, const std::string& help,
                     support::Status (*run)(const ReportFlags&)) {
  auto sub = command(name, help);
  auto flags = std::make_shared<ReportFlags>();
  sub->add_flag("--json", flags->json, "print one JSON document (the server's keys) instead of the report");
  sub->callback([flags, run, &ending] { endWith(ending, run(*flags)); });
  return sub;
}

AppPtr cmdProfile(Ending& ending) {
  auto sub = reportCommand(ending, "profile", "Show node profile, level progress, credits", runProfile);
  sub->alias("me");
  sub->alias("whoami");
  return sub;
}

AppPtr cmdJobs(Ending& ending) { return reportCommand(ending, "jobs", "List recent jobs for this node", runJobs); }

AppPtr cmdRewards(Ending& ending) {
  return reportCommand(ending, "rewards", "Credits ledger for this node", runRewards);
}

AppPtr cmdStart(Ending& ending) {
  auto sub = command("start", "Open live miner dashboard (same as running tideloom with no args)");
  auto interval = std::make_shared<std::string>();
  sub->add_option("--interval", *interval, "heartbeat interval (default 30s)")->type_name("DURATION");
  sub->callback([interval, &ending] { endWith(ending, openDashboard(ending, *interval)); });
  return sub;
}

AppPtr cmdPause(Ending& ending) {
  auto sub = command("pause", "Pause sharing (no new jobs)");
  sub->callback([&ending] { endWith(ending, runPause()); });
  return sub;
}

AppPtr cmdResume(Ending& ending) {
  auto sub = command("resume", "Resume sharing");
  sub->callback([&ending] { endWith(ending, runResume()); });
  return sub;
}

AppPtr cmdStatus(Ending& ending) {
  return reportCommand(ending, "status", "Quick online / credits / jobs snapshot", runStatus);
}

// --config FILE, for the root and every command that reads the settings.
void addConfigFlag(CLI::App& app) {
  if (app.get_option_no_throw("--config") != nullptr) return;
  app.add_option_function<std::string>(
         "--config", [](const std::string& path) { setConfigFile(path); },
         "settings file instead of ~/.config/tideloom/config.json (also: TIDELOOM_CONFIG)")
      ->type_name("FILE");
}

// A flag given twice takes its last value, as users expect, instead of failing.
void lastOneWins(CLI::App& app) {
  for (CLI::Option* opt : app.get_options()) {
    if (!opt->get_positional() && opt->get_expected_max() <= 1) {
      opt->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
  }
  for (CLI::App* sub : app.get_subcommands({})) lastOneWins(*sub);
}

const CLI::App* findCommand(const CLI::App& root, const std::string& word) {
  for (const CLI::App* sub : root.get_subcommands({})) {
    if (sub->check_name(word)) return sub;
  }
  return nullptr;
}

// The values of a flag that the parser checks against a set: its type name reads "TEXT:{a,b}".
std::vector<std::string> choicesOf(const CLI::Option& opt) {
  const std::string type = opt.get_type_name();
  const auto open = type.find(":{");
  if (open == std::string::npos || type.back() != '}') return {};
  std::vector<std::string> values;
  std::string list = type.substr(open + 2, type.size() - open - 3);
  for (size_t from = 0; from <= list.size();) {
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
  for (const CLI::App* sub : root.get_subcommands({})) {
    tree.commands.push_back({.name = sub->get_name(),
                             .aliases = sub->get_aliases(),
                             .help = sub->get_description(),
                             .flags = flagsOf(*sub),
                             .words = {}});
  }
  for (auto& c : tree.commands) {
    if (c.name == "help") {
      for (const auto& other : tree.commands) c.words.push_back(other.name);
    } else if (c.name == "completion") {
      c.words = {"bash", "zsh", "fish"};
    }
  }
  return tree;
}

AppPtr cmdHelp(CLI::App& root, Ending& ending) {
  auto sub = std::make_shared<CLI::App>("Help about any command", "help");
  sub->formatter(std::make_shared<HelpFormatter>());
  auto words = std::make_shared<std::vector<std::string>>();
  sub->add_option("command", *words, "the command to explain");
  sub->callback([&root, words, &ending] {
    if (words->empty()) {
      // root.help() would describe the selected command, which is help itself.
      const std::string text = root.get_formatter()->make_help(&root, root.get_name(), CLI::AppFormatMode::Normal);
      std::fputs(text.c_str(), stdout);
      return;
    }
    const CLI::App* sub = findCommand(root, words->front());
    if (sub == nullptr) {
      return endWith(ending,
                     support::fail(support::ErrorKind::Refused, "unknown help topic \"" + words->front() + "\""));
    }
    std::fputs(sub->help(root.get_name()).c_str(), stdout);
  });
  return sub;
}

AppPtr cmdCompletion(CLI::App& root, Ending& ending) {
  auto sub = std::make_shared<CLI::App>("Print the shell completion script (bash, zsh or fish)", "completion");
  sub->formatter(std::make_shared<HelpFormatter>());
  auto shell = std::make_shared<std::string>();
  sub->add_option("shell", *shell, "bash, zsh or fish")->required()->check(CLI::IsMember({"bash", "zsh", "fish"}));
  sub->callback([&root, shell, &ending] {
    const auto script = completionScript(describe(root), *shell);
    if (!script.has_value()) {
      return endWith(ending, support::fail(support::ErrorKind::Refused, "unknown shell \"" + *shell + "\""));
    }
    std::fputs(script->c_str(), stdout);
  });
  return sub;
}

}  // namespace

std::unique_ptr<CLI::App> buildApp(Ending& ending) {
  auto root = std::make_unique<CLI::App>(std::string(kRootShort) + "\n\n" + kRootLong, "tideloom");
  root->formatter(std::make_shared<HelpFormatter>());
  root->set_version_flag("--version", std::string("tideloom ") + build::kVersion);
  root->require_subcommand(0, 1);
  for (const AppPtr& sub : {cmdLogin(ending), cmdProfile(ending), cmdJobs(ending), cmdRewards(ending), cmdStart(ending),
                            cmdPause(ending), cmdResume(ending), cmdStatus(ending)}) {
    root->add_subcommand(sub);
  }
  root->add_subcommand(cmdRun(ending))->formatter(std::make_shared<HelpFormatter>());
  addConfigFlag(*root);
  for (CLI::App* sub : root->get_subcommands({})) addConfigFlag(*sub);
  root->add_subcommand(cmdHelp(*root, ending));
  root->add_subcommand(cmdCompletion(*root, ending));
  lastOneWins(*root);

  CLI::App& app = *root;
  root->callback([&app, &ending] {
    if (app.get_subcommands().empty()) endWith(ending, openDashboard(ending, ""));
  });
  return root;
}

}  // namespace tideloom::cli
