#include "service/log.hpp"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <string>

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

struct Log::Queue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> lines;
  int fd = -1;
  std::function<void()> onDropped;
  uint64_t dropped = 0;
  bool writing = false;                       // the writer holds a line
  bool closing = false;                       // no more lines come: the writer ends once the queue is empty
  std::atomic<bool> abandon{false};           // the writer ends now; what is left has been counted
  const WriteCanceller* canceller = nullptr;  // the writer's own, while it runs
  bool writerEnded = false;

  void drop(uint64_t n = 1) {
    dropped += n;
    for (uint64_t i = 0; i < n; ++i) {
      if (onDropped) onDropped();
    }
  }
};

namespace {

// How often a writer that waits for its reader looks whether it was told to give up.
constexpr std::chrono::milliseconds kWriterPatience{100};
// How long a stop waits for a writer it gave up on to leave its write (which on Windows it breaks
// off); one still in its write then is left behind, and ends with the process.
constexpr std::chrono::milliseconds kWriterLeftAfter{1000};

// The whole line, or false: the reader gone, the descriptor unusable, or the log given up on.
// Waits for room before each write, so that a reader that never reads holds the writer only
// until the log gives up on it.
bool writeWhole(Log::Queue& queue, const std::string& line) {
  size_t done = 0;
  while (done < line.size()) {
    const Writable writable = waitWritable(queue.fd, kWriterPatience);
    if (queue.abandon.load() || writable == Writable::Never) return false;
    if (writable == Writable::NotYet) continue;
    const long n = writeSome(queue.fd, line.data() + done, line.size() - done);
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void writeLines(const std::shared_ptr<Log::Queue>& queue) {
  Log::Queue& q = *queue;
  const WriteCanceller canceller;
  std::unique_lock lock(q.mutex);
  q.canceller = &canceller;
  for (;;) {
    q.changed.wait(lock, [&q] { return !q.lines.empty() || q.closing || q.abandon.load(); });
    if (q.abandon.load() || q.lines.empty()) break;
    const std::string line = std::move(q.lines.front());
    q.lines.pop_front();
    q.writing = true;
    lock.unlock();
    const bool written = writeWhole(q, line);
    lock.lock();
    q.writing = false;
    if (!written && !q.abandon.load()) q.drop();  // an abandoned line was counted by close
    q.changed.notify_all();
  }
  q.canceller = nullptr;
  q.writerEnded = true;
  q.changed.notify_all();
}

// Waits for an abandoned writer to end, breaking its write off where it cannot wait in slices;
// false if it is still in its write after kWriterLeftAfter.
bool writerLeft(Log::Queue& q, std::unique_lock<std::mutex>& lock) {
  const auto giveUp = std::chrono::steady_clock::now() + kWriterLeftAfter;
  while (!q.writerEnded && std::chrono::steady_clock::now() < giveUp) {
    if (q.canceller != nullptr) q.canceller->cancel();
    q.changed.wait_for(lock, kWriterPatience, [&q] { return q.writerEnded; });
  }
  return q.writerEnded;
}

}  // namespace

Log::Log(int fd, LogStyle style, std::function<void()> onDropped) : style_(style), queue_(std::make_shared<Queue>()) {
  queue_->fd = fd;
  queue_->onDropped = std::move(onDropped);
  writer_ = std::thread([queue = queue_] { writeLines(queue); });
}

Log::~Log() { close(); }

void Log::write(const LogEntry& entry) {
  std::string line = formatLogLine(style_, entry, std::chrono::system_clock::now()) + "\n";
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->closing) return;
    if (queue_->lines.size() >= kQueuedLines) {
      queue_->drop();
      return;
    }
    queue_->lines.push_back(std::move(line));
  }
  queue_->changed.notify_all();
}

void Log::close(const LogEntry* last, std::chrono::milliseconds drain) {
  const std::lock_guard closing(closeMutex_);
  if (!writer_.joinable()) return;
  std::string lastLine = last != nullptr ? formatLogLine(style_, *last, std::chrono::system_clock::now()) + "\n" : "";
  {
    std::unique_lock lock(queue_->mutex);
    if (!queue_->closing && !lastLine.empty()) queue_->lines.push_back(std::move(lastLine));  // past the bound
    queue_->closing = true;
    queue_->changed.notify_all();
    // What is queued waits for the reader, within the bound: a stop must not hang on a full pipe.
    if (!queue_->changed.wait_for(lock, drain, [this] { return queue_->lines.empty() && !queue_->writing; })) {
      queue_->drop(queue_->lines.size() + (queue_->writing ? 1 : 0));
      queue_->lines.clear();
      queue_->abandon = true;
      queue_->changed.notify_all();
      if (!writerLeft(*queue_, lock)) {
        writer_.detach();  // it holds the queue, and never calls onDropped once abandoned
        return;
      }
    }
  }
  writer_.join();
}

uint64_t Log::dropped() const {
  std::lock_guard lock(queue_->mutex);
  return queue_->dropped;
}

}  // namespace tideloom::service
