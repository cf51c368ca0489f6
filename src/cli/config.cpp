#include "cli/config.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "build_info.hpp"
#include "support/environment.hpp"
#include "support/json.hpp"

namespace tideloom::cli {

namespace {

using support::envOr;

// HOME, else the password database's home directory when it exists (system users often have a
// home such as /nonexistent), else empty.
std::string homeDir() {
  if (std::string home = envOr("HOME"); !home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir != '\0') {
    struct stat st {};
    if (stat(pw->pw_dir, &st) == 0 && S_ISDIR(st.st_mode)) return pw->pw_dir;
  }
  return "";
}

// A settings file is small. Anything larger, or anything but a regular file (a FIFO would block,
// /dev/zero would never end), counts as unreadable.
constexpr off_t kMaxConfigBytes = 1 << 20;

// The whole file, or nothing when it cannot be read (absent, not permitted, not a regular file,
// larger than kMaxConfigBytes); `absent` tells the first case from the others.
std::string readFile(const std::string& path, bool& absent) {
  absent = false;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    absent = errno == ENOENT;
    return "";
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxConfigBytes) {
    close(fd);
    return "";
  }
  std::string text;
  char buf[4096];
  bool failed = false;
  // Up to one byte past the limit, so that a file that grew since fstat is caught.
  while (text.size() <= static_cast<size_t>(kMaxConfigBytes)) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = n < 0;
      break;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  if (failed || text.size() > static_cast<size_t>(kMaxConfigBytes)) return "";
  return text;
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
  return path.lexically_normal().string();
}

std::string hostname() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return "node";
  return buf;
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
  const std::string text = readFile(path, absent);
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

  cfg.serverUrl = envOr("SERVER_URL", cfg.serverUrl);
  cfg.nodeToken = envOr("NODE_TOKEN", cfg.nodeToken);
  cfg.nodeName = envOr("NODE_NAME", cfg.nodeName);
  return cfg;
}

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
