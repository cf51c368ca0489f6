#include <cstdio>
#include <string>

#include "cli/failure_line.hpp"
#include "cli/setup.hpp"
#include "cli/styles.hpp"
#include "service/node_lock.hpp"
#include "support/text.hpp"

namespace tideloom::cli {

support::Status runLogin(const LoginFlags& flags) {
  FileConfig cfg = loadCfg();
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

  const auto saved = saveCfg(cfg);
  if (!saved.has_value()) return tl::unexpected(saved.error());
  if (!saved->notice.empty()) printNotice(saved->notice);

  const auto profile = client::makeClient(support::trimTrailingSlashes(cfg.serverUrl), cfg.nodeToken).me();
  if (!profile.has_value())
    return tl::unexpected(support::prefixed("token saved but profile failed: ", profile.error()));

  const Styles& s = outStyles();
  // A node that runs on this configuration read it at its start.
  const std::string running =
      service::NodeLock::heldElsewhere(configPath())
          ? s.dim.render(
                "  a running node keeps its settings until it is reloaded (systemctl reload tideloom, or SIGHUP)") +
                "\n"
          : "";
  const std::string out = s.ok.render("✓") + " logged in as " + s.value.render(support::terminalSafe(profile->name)) +
                          "\n" + running + s.dim.render("  config") + " " + configPath() + "\n";
  std::fputs(out.c_str(), stdout);
  return {};
}

}  // namespace tideloom::cli
