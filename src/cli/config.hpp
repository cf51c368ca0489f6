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

// The file named by `configFlag` (--config), else by TIDELOOM_CONFIG, else
// APPDATA/tideloom/config.json, else HOME/.config/tideloom/config.json (HOME unset: the password
// database's home directory when it exists, else a path relative to the working directory);
// lexically normalised. Empty values count as not given.
std::string configPath(std::string_view configFlag);
// The host name, or "node" when it cannot be had.
std::string hostname();

// Defaults, then the file at `path` (leniently), then the environment. Never fails, never
// prints; `fileUsable` is false when the file is there but cannot be read or decoded (its values
// are then left out). A missing file is usable.
FileConfig loadCfg(const std::string& path, bool& fileUsable);
// The exact bytes of the file for a record.
std::string encodeCfg(const FileConfig& cfg);
// What a save has to tell beyond its success.
struct SaveReport {
  std::string notice;  // one line, "" when there is nothing to say
};
// Writes the file (through a symbolic link to its target), replacing it atomically. A file that
// holds a token loses the group's and others' access; the notice says so.
support::Result<SaveReport> saveCfg(const std::string& path, const FileConfig& cfg);

}  // namespace tideloom::cli
