#pragma once
// The headless node's log: one line per event on standard output. Plain text
// ("2026-12-16T05:48:06+01:00 INFO message"), or one JSON object per line; under journald the
// syslog priority prefix ("<6>message") stands in for the time and the level word.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tideloom::service {

enum class Level { Info, Warn, Error };
enum class LogFormat { Text, Json };

struct LogStyle {
  LogFormat format = LogFormat::Text;
  bool journald = false;  // journald reads the lines: priority prefix instead of time and level
};

struct LogEntry {
  Level level = Level::Info;
  std::string message;                   // made terminal-safe and one line when written
  std::string job;                       // the job's full id, for lines about a job
  std::optional<double> credits;         // a job done
  std::optional<int64_t> verifiedBytes;  // a job done

  // A plain line (g++ warns about designated initializers that skip members).
  static LogEntry of(Level level, std::string message) {
    LogEntry entry;
    entry.level = level;
    entry.message = std::move(message);
    return entry;
  }
};

// "INFO", "WARN", "ERROR".
const char* levelName(Level level);

// RFC 3339 in local time with the UTC offset, to the second: 2026-12-16T05:48:06+01:00.
std::string rfc3339Local(std::chrono::system_clock::time_point at);

// The longest message a line holds. Longer ones quote a server's reply (a 502 page of megabytes):
// they are cut, so that a failing server cannot fill the disk through the log.
inline constexpr size_t kMaxMessageBytes = 512;

// A message as the log writes it: terminal-safe, every secret masked, one line, and at most
// kMaxMessageBytes long; a longer one is cut at a character's start and ends in "… (cut, N bytes
// in all)". Applying it again changes nothing. The node applies it before it compares repeated
// failures.
std::string logText(std::string_view message);

// One line as written, without its "\n". JSON lines hold "time", "level" and "msg", plus "job",
// "credits" and "verified_bytes" when the entry has them.
std::string formatLogLine(const LogStyle& style, const LogEntry& entry, std::chrono::system_clock::time_point at);

// Writes whole lines to a descriptor, from any thread, without ever waiting for its reader: the
// descriptor is made non-blocking while the log owns it (its flags are put back by close()). A
// line that cannot be written at once (a full pipe nobody reads, a reader gone) is dropped and
// counted; a line written in part keeps its rest for the next write, so lines stay whole.
class Log {
 public:
  Log(int fd, LogStyle style, std::function<void()> onDropped = {});
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  void write(const LogEntry& entry);
  void info(std::string message) { write(LogEntry::of(Level::Info, std::move(message))); }
  void warn(std::string message) { write(LogEntry::of(Level::Warn, std::move(message))); }
  void error(std::string message) { write(LogEntry::of(Level::Error, std::move(message))); }
  // Writes one last entry (or none), waiting at most `drain` for the reader to take what is left;
  // every later write is dropped, so that it stays the last line.
  void close(const LogEntry* last = nullptr, std::chrono::milliseconds drain = std::chrono::milliseconds(1000));
  // Lines dropped so far.
  uint64_t dropped() const;

 private:
  void writeLocked(const LogEntry& entry);
  bool flushPendingLocked();  // true when nothing of an earlier line is left to write
  void drop();
  void restoreFlags();

  mutable std::mutex mutex_;
  int fd_;
  LogStyle style_;
  std::function<void()> onDropped_;
  int savedFlags_ = -1;  // the descriptor's flags before the log made it non-blocking; -1: unchanged
  std::string pending_;  // the rest of a line written in part
  uint64_t dropped_ = 0;
  bool closed_ = false;
};

}  // namespace tideloom::service
