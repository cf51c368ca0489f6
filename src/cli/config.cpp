#include "cli/config.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "build_info.hpp"
#include "support/json.hpp"

namespace tideloom::cli {

namespace {

std::string homeDir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "";
}

// The whole file, or nothing when it cannot be read (absent, not permitted, a directory).
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream buf;
  buf << in.rdbuf();
  return in.bad() ? "" : buf.str();
}

}  // namespace

std::string configPath() {
  namespace fs = std::filesystem;
  fs::path path;
  if (const char* appdata = std::getenv("APPDATA"); appdata != nullptr && *appdata != '\0') {
    path = fs::path(appdata) / "tideloom" / "config.json";
  } else {
    const std::string home = homeDir();
    path = (home.empty() ? fs::path() : fs::path(home)) / ".config" / "tideloom" / "config.json";
  }
  return path.lexically_normal().string();
}

std::string envOr(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  return value;
}

std::string hostname() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return "node";
  return buf;
}

fileConfig loadCfg() {
  fileConfig cfg{
      .ServerURL = envOr("SERVER_URL", build::kDefaultServerURL),
      .NodeToken = envOr("NODE_TOKEN", ""),
      .NodeName = envOr("NODE_NAME", hostname()),
      .Enabled = true,
      .Interval = envOr("HEARTBEAT_INTERVAL", "30s"),
  };

  // Decode over a copy so that a document that fails half-way changes nothing.
  const std::string text = readFile(configPath());
  fileConfig fromFile = cfg;
  namespace json = support::json;
  const json::Field fields[] = {
      json::field("server_url", fromFile.ServerURL),
      json::field("node_token", fromFile.NodeToken),
      json::field("node_name", fromFile.NodeName),
      json::field("enabled", fromFile.Enabled),
      json::field("heartbeat_interval", fromFile.Interval),
  };
  if (!text.empty() &&
      json::decodeRecord(std::string_view(text), fields, {.wrongType = json::WrongType::Skip}).has_value()) {
    cfg = fromFile;
  }

  cfg.ServerURL = envOr("SERVER_URL", cfg.ServerURL);
  cfg.NodeToken = envOr("NODE_TOKEN", cfg.NodeToken);
  cfg.NodeName = envOr("NODE_NAME", cfg.NodeName);
  return cfg;
}

std::string encodeCfg(const fileConfig& cfg) {
  return support::json::encodeIndented({
      {"server_url", cfg.ServerURL},
      {"node_token", cfg.NodeToken},
      {"node_name", cfg.NodeName},
      {"enabled", cfg.Enabled},
      {"heartbeat_interval", cfg.Interval},
  });
}

}  // namespace tideloom::cli
