#pragma once
// The headless node's log: one line per event on standard output. Plain text
// ("2026-12-16T05:48:06+01:00 INFO message"), or one JSON object per line; under journald the
// syslog priority prefix ("<6>message") stands in for the time and the level word.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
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

// Writes whole lines to a descriptor, from any thread, without ever waiting for its reader: a
// write only queues the line, and a writer thread owned by the log does the (blocking) writes, so
// the descriptor's flags, which it shares with the shell and every other process on the same
// terminal or pipe, stay as they are. A line that finds the queue full (a full pipe nobody reads)
// is dropped and counted, as is one whose write fails (a reader gone).
class Log {
 public:
  // Lines that wait for the writer; more are dropped.
  static constexpr size_t kQueuedLines = 256;

  Log(int fd, LogStyle style, std::function<void()> onDropped = {});
  ~Log();  // closes without a last entry
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  void write(const LogEntry& entry);
  void info(std::string message) { write(LogEntry::of(Level::Info, std::move(message))); }
  void warn(std::string message) { write(LogEntry::of(Level::Warn, std::move(message))); }
  void error(std::string message) { write(LogEntry::of(Level::Error, std::move(message))); }
  // Writes one last entry (or none), waiting at most `drain` for the reader to take what is
  // queued (what is left then is dropped and counted), and ends the writer; every later write is
  // dropped, so that it stays the last line.
  void close(const LogEntry* last = nullptr, std::chrono::milliseconds drain = std::chrono::milliseconds(1000));
  // Lines dropped so far.
  uint64_t dropped() const;

  struct Queue;  // shared with the writer thread

 private:
  LogStyle style_;
  std::shared_ptr<Queue> queue_;
  std::thread writer_;
  std::mutex closeMutex_;
};

}  // namespace tideloom::service
