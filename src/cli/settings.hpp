#pragma once
// The settings of one run, resolved once from the flags, the file and the environment.
#include <optional>
#include <string>

#include "cli/config.hpp"
#include "client/client.hpp"
#include "support/error.hpp"

namespace tideloom::cli {

// The flags every command that reads the settings takes.
struct SettingsFlags {
  std::string configFile;  // --config; "" when not given
};

struct Settings {
  std::string path;   // the settings file: --config, else TIDELOOM_CONFIG, else the default location
  FileConfig values;  // defaults, then the file, then the environment
  // The file is there but could not be read or decoded ("cannot read PATH"); `values` then
  // leave it out.
  std::optional<support::Error> fileProblem;

  // The server URL as the clients use it: without trailing "/".
  std::string serverUrl() const;
};

// Never fails, never prints: a file that cannot be read is told in fileProblem.
Settings resolveSettings(const SettingsFlags& flags);

// The client of the settings' server and token.
client::Client clientFor(const Settings& settings);

}  // namespace tideloom::cli
