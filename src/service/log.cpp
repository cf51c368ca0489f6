#include "service/log.hpp"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>

#include <fmt/core.h>

#include "service/log_output.hpp"
#include "support/json.hpp"
#include "support/local_time.hpp"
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
  // As the server sent it (JSON escaping already keeps every control character out of the line),
  // but without a secret it may quote.
  if (!entry.job.empty()) line["job"] = support::secrets::mask(entry.job);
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
  const std::optional<support::LocalTime> local = support::localTime(seconds);
  if (!local) return "0000-00-00T00:00:00+00:00";
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local->fields);
  const long offset = local->utcOffsetSeconds;
  const long minutes = std::labs(offset) / 60;
  return fmt::format("{}{}{:02}:{:02}", stamp, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

std::string logText(std::string_view message) {
  // Server and job texts may hold anything: no control sequence, no line break and no secret that
  // a server quoted reaches the log. Masked before the cut, which must never leave half a secret.
  std::string text = support::secrets::maskedSafe(message);
  if (text.size() <= kMaxMessageBytes) return text;
  const std::string note = fmt::format("… (cut, {} bytes in all)", text.size());
  size_t keep = kMaxMessageBytes - note.size();
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  text.resize(keep);
  return text + note;
}

std::string formatLogLine(const LogStyle& style, const LogEntry& entry, std::chrono::system_clock::time_point at) {
  const std::string message = logText(entry.message);
  std::string line = style.journald ? journalPrefix(entry.level) : "";
  if (style.format == LogFormat::Json) return line + jsonLine(entry, message, at);
  if (!style.journald) line = rfc3339Local(at) + " " + levelName(entry.level) + " ";
  return line + message;
}

Log::Log(int fd, LogStyle style, std::function<void()> onDropped)
    : fd_(fd), style_(style), onDropped_(std::move(onDropped)) {
  savedFlags_ = makeNonBlocking(fd_);
}

Log::~Log() {
  std::lock_guard lock(mutex_);
  restoreFlags();
}

void Log::write(const LogEntry& entry) {
  std::lock_guard lock(mutex_);
  writeLocked(entry);
}

void Log::close(const LogEntry* last, std::chrono::milliseconds drain) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  if (last != nullptr) writeLocked(*last);
  // What is left waits for the reader, within the bound: a stop must not hang on a full pipe.
  const auto deadline = std::chrono::steady_clock::now() + drain;
  while (!pending_.empty()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!waitWritable(fd_, left)) break;
    flushPendingLocked();
  }
  if (!pending_.empty()) {
    pending_.clear();
    drop();
  }
  restoreFlags();
  closed_ = true;
}

uint64_t Log::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void Log::writeLocked(const LogEntry& entry) {
  if (closed_) return;
  if (!flushPendingLocked()) {
    drop();
    return;
  }
  pending_ = formatLogLine(style_, entry, std::chrono::system_clock::now()) + "\n";
  const size_t size = pending_.size();
  flushPendingLocked();
  // Not even a part of it went: dropped. A part that went keeps its rest for the next write.
  if (pending_.size() == size) {
    pending_.clear();
    drop();
  }
}

bool Log::flushPendingLocked() {
  size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      // The reader is gone or the descriptor unusable: this line will never be written.
      pending_.clear();
      drop();
      return true;
    }
    done += static_cast<size_t>(n);
  }
  pending_.erase(0, done);
  return pending_.empty();
}

void Log::drop() {
  ++dropped_;
  if (onDropped_) onDropped_();
}

void Log::restoreFlags() {
  service::restoreFlags(fd_, savedFlags_);
  savedFlags_ = -1;
}

}  // namespace tideloom::service
