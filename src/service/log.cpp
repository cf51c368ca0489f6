#include "service/log.hpp"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include <fmt/core.h>

#include "support/json.hpp"
#include "support/secrets.hpp"

namespace tideloom::service {
namespace {

// Syslog priorities: informational, warning, error.
const char* journalPrefix(Level level) {
  switch (level) {
    case Level::Warn:
      return "<4>";
    case Level::Error:
      return "<3>";
    case Level::Info:
      break;
  }
  return "<6>";
}

std::string jsonLine(const LogEntry& entry, const std::string& message, std::chrono::system_clock::time_point at) {
  support::json::Value line = {
      {"time", rfc3339Local(at)},
      {"level", levelName(entry.level)},
      {"msg", message},
  };
  if (!entry.job.empty()) line["job"] = support::secrets::maskedSafe(entry.job);
  if (entry.credits.has_value() && std::isfinite(*entry.credits)) line["credits"] = *entry.credits;
  if (entry.verifiedBytes.has_value()) line["verified_bytes"] = *entry.verifiedBytes;
  return support::json::encode(line);
}

}  // namespace

const char* levelName(Level level) {
  switch (level) {
    case Level::Warn:
      return "WARN";
    case Level::Error:
      return "ERROR";
    case Level::Info:
      break;
  }
  return "INFO";
}

std::string rfc3339Local(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return "0000-00-00T00:00:00+00:00";
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  const long offset = local.tm_gmtoff;
  const long minutes = std::labs(offset) / 60;
  return fmt::format("{}{}{:02}:{:02}", stamp, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

std::string formatLogLine(const LogStyle& style, const LogEntry& entry, std::chrono::system_clock::time_point at) {
  // Server and job texts may hold anything: no control sequence, no line break and no secret that
  // a server quoted reaches the log.
  const std::string message = support::secrets::maskedSafe(entry.message);
  std::string line = style.journald ? journalPrefix(entry.level) : "";
  if (style.format == LogFormat::Json) return line + jsonLine(entry, message, at);
  if (!style.journald) line = rfc3339Local(at) + " " + levelName(entry.level) + " ";
  return line + message;
}

void Log::write(const LogEntry& entry) {
  std::lock_guard lock(mutex_);
  writeLocked(entry);
}

void Log::close(const LogEntry* last) {
  std::lock_guard lock(mutex_);
  if (last != nullptr) writeLocked(*last);
  closed_ = true;
}

void Log::writeLocked(const LogEntry& entry) {
  if (closed_) return;
  const std::string line = formatLogLine(style_, entry, std::chrono::system_clock::now()) + "\n";
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace tideloom::service
