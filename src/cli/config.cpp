/*
 * Finds the settings file, merges its contents with defaults and environment variables into one
 * record, and encodes such a record back to JSON. Loading starts from the defaults, lays a
 * successfully decoded file over them, then lets the environment override the server, token and
 * node name. Reading the file and asking the system for home and host name are left to the
 * platform functions.
 */
#include "cli/config.hpp"

#include <filesystem>

#include "build_info.hpp"
#include "cli/config_files.hpp"
#include "support/environment.hpp"
#include "support/json.hpp"

namespace tideloom::cli {

namespace {

using support::envOr;

// HOME, else the system's idea of the user's home directory (config_files.hpp), else empty.
std::string homeDir() {
  if (std::string home = envOr("HOME"); !home.empty()) return home;
  return systemHomeDir();
}

}  // namespace

std::string configPath(std::string_view configFlag) {
  namespace fs = std::filesystem;
  fs::path path;
  if (!configFlag.empty()) {
    path = configFlag;
  } else if (const std::string named = envOr("TIDELOOM_CONFIG"); !named.empty()) {
    path = named;
  } else if (const std::string appdata = envOr("APPDATA"); !appdata.empty()) {
    path = fs::path(appdata) / "tideloom" / "config.json";
  } else {
    const std::string home = homeDir();
    path = (home.empty() ? fs::path() : fs::path(home)) / ".config" / "tideloom" / "config.json";
  }
  // Purely textual: "conf/../config.json" becomes "config.json" without touching the disk, so
  // symbolic links are not resolved here.
  return path.lexically_normal().string();
}

std::string hostname() {
  std::string name = systemHostname();
  return name.empty() ? "node" : name;
}

FileConfig loadCfg(const std::string& path, bool& fileUsable) {
  FileConfig cfg{
      .serverUrl = envOr("SERVER_URL", build::kDefaultServerUrl),
      .nodeToken = envOr("NODE_TOKEN", ""),
      .nodeName = envOr("NODE_NAME", hostname()),
      .enabled = true,
      .interval = envOr("HEARTBEAT_INTERVAL", "30s"),
  };

  // Decode over a copy so that a document that fails half-way changes nothing.
  bool absent = false;
  const std::string text = readConfigText(path, absent);
  // A missing file counts as usable at once. One that exists starts as unusable, stays so when its
  // text is empty, and becomes usable only after decoding succeeds.
  fileUsable = absent;
  FileConfig fromFile = cfg;
  namespace json = support::json;
  const json::Field fields[] = {
      json::field("server_url", fromFile.serverUrl),        json::field("node_token", fromFile.nodeToken),
      json::field("node_name", fromFile.nodeName),          json::field("enabled", fromFile.enabled),
      json::field("heartbeat_interval", fromFile.interval),
  };
  if (!text.empty() &&
      json::decodeRecord(std::string_view(text), fields, {.wrongType = json::WrongType::Skip}).has_value()) {
    cfg = fromFile;
    fileUsable = true;
  }

  // The value merged so far is the fallback: with NODE_NAME=a and "b" in the file the result is
  // "a", and with the variable unset it stays "b".
  cfg.serverUrl = envOr("SERVER_URL", cfg.serverUrl);
  cfg.nodeToken = envOr("NODE_TOKEN", cfg.nodeToken);
  cfg.nodeName = envOr("NODE_NAME", cfg.nodeName);
  return cfg;
}

// The keys must match the field names in loadCfg, or a saved setting would not be found on the
// next load.
std::string encodeCfg(const FileConfig& cfg) {
  return support::json::encodeIndented({
      {"server_url", cfg.serverUrl},
      {"node_token", cfg.nodeToken},
      {"node_name", cfg.nodeName},
      {"enabled", cfg.enabled},
      {"heartbeat_interval", cfg.interval},
  });
}

}  // namespace tideloom::cli
