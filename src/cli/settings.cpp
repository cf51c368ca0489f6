/*
 * Turns the flags into one Settings value and builds the client from it. A settings file that
 * cannot be used does not stop resolveSettings(), so a caller that cares has to look at
 * fileProblem itself.
 */
#include "cli/settings.hpp"

#include "support/text.hpp"

namespace tideloom::cli {

std::string Settings::serverUrl() const { return support::trimTrailingSlashes(values.serverUrl); }

Settings resolveSettings(const SettingsFlags& flags) {
  Settings settings{.path = configPath(flags.configFile), .values = {}, .fileProblem = std::nullopt};
  bool fileUsable = true;
  settings.values = loadCfg(settings.path, fileUsable);
  if (!fileUsable)
    settings.fileProblem = support::Error{support::ErrorKind::LocalIo, 0, "cannot read " + settings.path};
  return settings;
}

client::Client clientFor(const Settings& settings) {
  return client::makeClient(settings.serverUrl(), settings.values.nodeToken);
}

}  // namespace tideloom::cli
