#include <cstdio>
#include <iostream>
#include <string>

#include "build_info.hpp"
#include "cli/failure_line.hpp"
#include "cli/setup.hpp"
#include "cli/styles.hpp"
#include "support/text.hpp"

namespace tideloom::cli {

namespace {

void print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// The next line of standard input without surrounding white space (Unicode's too: a token
// pasted from a web page may carry no-break spaces); end of input or a read failure yields what
// was read, possibly nothing.
std::string readAnswer() {
  std::string line;
  std::getline(std::cin, line);
  return std::string(support::trimSpace(line));
}

}  // namespace

support::Result<Settings> ensureConfigured(Settings settings) {
  const FileConfig loaded = settings.values;
  if (!loaded.nodeToken.empty()) return settings;

  const Styles& s = outStyles();
  const std::string defaultUrl = build::kDefaultServerUrl;
  print(s.title.render("TIDELOOM MINER — first run") + "\n" +
        s.dim.render("Get a node token from " + defaultUrl + "/signup → Nodes") + "\n\n");

  print(s.dim.render("Server URL") + " [" + defaultUrl + "]: ");
  std::string server = readAnswer();
  print(s.dim.render("Node token") + ": ");
  const std::string token = readAnswer();
  if (server.empty()) server = defaultUrl;
  if (token.empty()) return support::fail(support::ErrorKind::Refused, "token required");

  print(s.dim.render("Node name") + " [" + loaded.nodeName + "]: ");
  std::string name = readAnswer();
  if (name.empty()) name = loaded.nodeName;

  settings.values = FileConfig{
      .serverUrl = server,
      .nodeToken = token,
      .nodeName = name,
      .enabled = true,
      .interval = loaded.interval,
  };
  const auto saved = saveCfg(settings.path, settings.values);
  if (!saved.has_value()) return tl::unexpected(saved.error());
  if (!saved->notice.empty()) printNotice(saved->notice);

  const auto profile = clientFor(settings).me();
  if (!profile.has_value()) return tl::unexpected(support::prefixed("login check failed: ", profile.error()));

  print(s.ok.render("✓") + " saved " + settings.path + "\n\n");
  return settings;
}

}  // namespace tideloom::cli
