#pragma once
// The settings record, its file and its environment overrides.
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace tideloom::cli {

// The settings of the command line and the layout of config.json.
struct FileConfig {
  std::string serverUrl;  // as entered; users strip trailing "/"
  std::string nodeToken;  // empty: not configured
  std::string nodeName;   // local display name, never sent
  bool enabled = true;    // carried through loads and saves
  std::string interval;   // duration text, parsed only when the dashboard starts

  bool operator==(const FileConfig&) const = default;
};

// The file named by --config, else by TIDELOOM_CONFIG, else APPDATA/tideloom/config.json, else
// HOME/.config/tideloom/config.json (HOME unset: the password database's home directory when
// it exists, else a path relative to the working directory); lexically normalised.
std::string configPath();
// The --config value for this process; empty restores the default locations.
void setConfigFile(std::string path);
// The host name, or "node" when it cannot be had.
std::string hostname();

// Defaults, then the file (leniently), then the environment. Never fails, never prints.
FileConfig loadCfg();
// As loadCfg, but a file that is there and cannot be read or decoded fails ("cannot read PATH")
// instead of being passed over. A missing file is no failure.
support::Result<FileConfig> loadCfgChecked();
// The exact bytes of the file for a record.
std::string encodeCfg(const FileConfig& cfg);
// What a save has to tell beyond its success.
struct SaveReport {
  std::string notice;  // one line, "" when there is nothing to say
};
// Writes the file (through a symbolic link to its target), replacing it atomically. A file that
// holds a token loses the group's and others' access; the notice says so.
support::Result<SaveReport> saveCfg(const FileConfig& cfg);

}  // namespace tideloom::cli
