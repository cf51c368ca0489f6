// `tideloom login`: saves the server URL, the token and the name, then confirms the token.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "build_info.hpp"
#include "cli/command.hpp"
#include "cli/failure_line.hpp"
#include "cli/setup.hpp"
#include "cli/styles.hpp"
#include "service/node_lock.hpp"
#include "support/text.hpp"

namespace tideloom::cli {

namespace {

struct LoginOptions {
  std::string token;
  std::string server = build::kDefaultServerUrl;
  std::string name;
  std::optional<std::string> tokenFile;  // a path, or "-" for standard input
};

void bindLoginFlags(CLI::App& sub, LoginOptions& options) {
  CLI::Option* token = sub.add_option("--token", options.token, "node authentication token")->type_name("TOKEN");
  sub.add_option("--server", options.server, "API base URL")->capture_default_str()->type_name("URL");
  sub.add_option("--name", options.name, "display name (local)")->type_name("NAME");
  sub.add_option_function<std::string>(
         "--token-file", [&options](const std::string& path) { options.tokenFile = path; },
         "read the token from the first line of FILE (- for standard input)")
      ->type_name("FILE")
      ->excludes(token);
}

// Saves the flags over the settings and confirms the token.
support::Status runLogin(const LoginOptions& flags, Settings settings) {
  FileConfig& cfg = settings.values;
  std::string token = flags.token;
  if (flags.tokenFile) {
    auto read = readTokenFile(*flags.tokenFile);
    if (!read.has_value()) return tl::unexpected(read.error());
    token = std::move(*read);
  }
  // The --server default is the built-in URL, so only an explicitly empty one keeps the loaded.
  if (!flags.server.empty()) cfg.serverUrl = flags.server;
  if (!token.empty()) cfg.nodeToken = token;
  if (!flags.name.empty()) cfg.nodeName = flags.name;
  if (cfg.nodeToken.empty()) {
    return support::fail(support::ErrorKind::Refused, "--token required (from Admin → Nodes → Register)");
  }

  const auto saved = saveCfg(settings.path, cfg);
  if (!saved.has_value()) return tl::unexpected(saved.error());
  if (!saved->notice.empty()) printNotice(saved->notice);

  const auto profile = clientFor(settings).me();
  if (!profile.has_value())
    return tl::unexpected(support::prefixed("token saved but profile failed: ", profile.error()));

  const Styles& s = outStyles();
  // A node that runs on this configuration read it at its start.
  const std::string running =
      service::NodeLock::heldElsewhere(settings.path)
          ? s.dim.render(
                "  a running node keeps its settings until it is reloaded (systemctl reload tideloom, or SIGHUP)") +
                "\n"
          : "";
  const std::string out = s.ok.render("✓") + " logged in as " + s.value.render(support::terminalSafe(profile->name)) +
                          "\n" + running + s.dim.render("  config") + " " + settings.path + "\n";
  std::fputs(out.c_str(), stdout);
  return {};
}

}  // namespace

CommandPtr loginCommand(const CommandContext& context) {
  auto sub = newCommand("login", "Save server URL + node token to ~/.config/tideloom/");
  auto options = std::make_shared<LoginOptions>();
  bindLoginFlags(*sub, *options);
  sub->callback([options, context] { context.endWith(runLogin(*options, context.settings())); });
  return sub;
}

}  // namespace tideloom::cli
