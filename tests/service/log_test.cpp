// Log lines: the time stamp, the three forms (text, JSON, journald), levels of the agent's
// steps, and text from the server that must not break a line or reach a terminal raw.
#include "service/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include <fmt/core.h>

#include "service/journald.hpp"
#include "service/levels.hpp"

namespace tideloom::service {
namespace {

using std::chrono::system_clock;

// 2026-12-16T04:48:06Z
const system_clock::time_point kAt = system_clock::from_time_t(1797396486);

// Sets TZ for one test and puts the old value back.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TimeZone() {
    if (old_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", old_.c_str(), 1);
    }
    tzset();
  }

 private:
  std::string old_;
};

TEST(LogTimeTest, LocalTimeWithItsOffset) {
  const struct {
    const char* tz;
    const char* want;
  } cases[] = {
      {"UTC0", "2026-12-16T04:48:06+00:00"},
      {"CET-1", "2026-12-16T05:48:06+01:00"},
      {"NST+3:30", "2026-12-16T01:18:06-03:30"},
      {"XYZ+11", "2026-12-15T17:48:06-11:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    const TimeZone zone(c.tz);
    EXPECT_EQ(rfc3339Local(kAt), c.want);
  }
}

TEST(LogLineTest, TextJsonAndJournaldForms) {
  const TimeZone zone("CET-1");
  LogEntry done = LogEntry::of(Level::Info, "job 0123abcd done · +0.500000 credits · 2.00 MiB verified");
  done.job = "0123abcd-0000-4000-8000-000000000001";
  done.credits = 0.5;
  done.verifiedBytes = 2097152;
  const LogEntry failed = LogEntry::of(Level::Warn, "job 0123abcd failed: download status 500");
  const LogEntry refused = LogEntry::of(Level::Error, "heartbeat error: heartbeat 401: no");
  const LogStyle text{.format = LogFormat::Text, .journald = false};
  const LogStyle json{.format = LogFormat::Json, .journald = false};
  const LogStyle journal{.format = LogFormat::Text, .journald = true};
  const LogStyle jsonJournal{.format = LogFormat::Json, .journald = true};
  const struct {
    const char* name;
    LogStyle style;
    LogEntry entry;
    std::string want;
  } cases[] = {
      {"text info", text, done,
       "2026-12-16T05:48:06+01:00 INFO job 0123abcd done · +0.500000 credits · 2.00 MiB verified"},
      {"text warn", text, failed, "2026-12-16T05:48:06+01:00 WARN job 0123abcd failed: download status 500"},
      {"text error", text, refused, "2026-12-16T05:48:06+01:00 ERROR heartbeat error: heartbeat 401: no"},
      {"json job done", json, done,
       R"({"credits":0.5,"job":"0123abcd-0000-4000-8000-000000000001","level":"INFO",)"
       R"("msg":"job 0123abcd done · +0.500000 credits · 2.00 MiB verified","time":"2026-12-16T05:48:06+01:00",)"
       R"("verified_bytes":2097152})"},
      {"json plain", json, refused,
       R"({"level":"ERROR","msg":"heartbeat error: heartbeat 401: no","time":"2026-12-16T05:48:06+01:00"})"},
      {"journald info", journal, done, "<6>job 0123abcd done · +0.500000 credits · 2.00 MiB verified"},
      {"journald warn", journal, failed, "<4>job 0123abcd failed: download status 500"},
      {"journald error", journal, refused, "<3>heartbeat error: heartbeat 401: no"},
      {"journald json", jsonJournal, failed,
       R"(<4>{"level":"WARN","msg":"job 0123abcd failed: download status 500","time":"2026-12-16T05:48:06+01:00"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formatLogLine(c.style, c.entry, kAt), c.want);
  }
}

// A reply body from a hostile server: escapes, line breaks and a fake journald prefix stay
// inside one line and reach no terminal as control sequences.
TEST(LogLineTest, ServerTextStaysOneSafeLine) {
  LogEntry entry = LogEntry::of(Level::Warn, "pending jobs: 500: \x1b[2J\r\n<3>forged\nline\x9b");
  entry.job = "id\x1b]0;x\x07";
  const std::string text = formatLogLine({.format = LogFormat::Text, .journald = true}, entry, kAt);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos);
  EXPECT_TRUE(text.starts_with("<4>pending jobs: 500: ")) << text;

  // The message is made safe for a reader that prints it; the job's id is kept as the server
  // sent it, escaped, so that it can be matched against the server's records.
  const std::string json = formatLogLine({.format = LogFormat::Json, .journald = false}, entry, kAt);
  EXPECT_EQ(json.find('\n'), std::string::npos);
  EXPECT_EQ(json.find('\x1b'), std::string::npos);
  EXPECT_NE(json.find(R"("job":"id\u001b]0;x\u0007")"), std::string::npos) << json;
  const std::string msg = json.substr(json.find(R"("msg":)"));
  EXPECT_EQ(msg.find("\\u001b"), std::string::npos) << "an escape in the message survives a JSON reader: " << json;
  EXPECT_EQ(msg.find("\\n"), std::string::npos) << json;
}

// A 502 page of megabytes becomes 512 bytes that say how long it was, cut where a character
// starts; a message within the bound, or one cut already, stays as it is.
TEST(LogLineTest, LongMessagesAreCutWithTheirLength) {
  const std::string page = "heartbeat error: heartbeat 502: <html>" + std::string(1900000, 'x') + "</html>";
  const std::string cut = logText(page);
  EXPECT_LE(cut.size(), kMaxMessageBytes);
  EXPECT_TRUE(cut.starts_with("heartbeat error: heartbeat 502: <html>xxx")) << cut;
  EXPECT_TRUE(cut.ends_with(fmt::format("… (cut, {} bytes in all)", page.size()))) << cut;
  EXPECT_EQ(logText(cut), cut);
  std::string wide(480, 'a');
  for (int i = 0; i < 20; ++i) wide += "€";
  const std::string wideCut = logText(wide);
  EXPECT_LE(wideCut.size(), kMaxMessageBytes);
  EXPECT_EQ(wideCut.find("\xef\xbf\xbd"), std::string::npos) << "a character was split";
  EXPECT_EQ(logText(std::string(kMaxMessageBytes, 'b')), std::string(kMaxMessageBytes, 'b'));
  const LogEntry entry = LogEntry::of(Level::Error, page);
  EXPECT_EQ(formatLogLine({.format = LogFormat::Text, .journald = true}, entry, kAt), "<3>" + cut);
}

TEST(ThreadedLogTest, WholeLinesAndNothingAfterClose) {
  char path[] = "/tmp/tideloom-log-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  {
    Log log(fd, {.format = LogFormat::Text, .journald = true});
    log.info("one");
    log.warn("two");
    const LogEntry last = LogEntry::of(Level::Warn, "stopped");
    log.close(&last);
    log.error("after the end");
  }
  char buffer[256] = {};
  const ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
  close(fd);
  unlink(path);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "<6>one\n<4>two\n<4>stopped\n");
}

// The terminal or pipe behind standard output is shared with the shell: the log never turns it
// non-blocking, not even while it runs (a node killed outright could not put it back).
TEST(ThreadedLogTest, TheSharedDescriptorNeverTurnsNonBlocking) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    Log log(fds[1], {.format = LogFormat::Text, .journald = true});
    log.info("one");
    EXPECT_EQ(fcntl(fds[1], F_GETFL) & O_NONBLOCK, 0);
    log.close();
  }
  char buffer[16] = {};
  EXPECT_EQ(read(fds[0], buffer, sizeof buffer), 7);
  EXPECT_EQ(std::string(buffer, 7), "<6>one\n");
  close(fds[0]);
  close(fds[1]);
}

// A pipe that nobody reads: no write waits, what does not fit is counted, what went is whole
// lines, and the descriptor stays blocking.
TEST(ThreadedLogTest, AFullPipeDropsAndCountsLinesWithoutWaiting) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_GT(fcntl(fds[1], F_SETPIPE_SZ, 4096), 0);
  int counted = 0;
  {
    Log log(fds[1], {.format = LogFormat::Text, .journald = true}, [&counted] { ++counted; });
    const std::string line(400, 'x');  // with "<6>" and "\n": ten fit in one page
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i) log.info(line);
    const LogEntry last = LogEntry::of(Level::Info, "stopped");
    log.close(&last, std::chrono::milliseconds(50));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_GE(log.dropped(), 30u);
    EXPECT_EQ(counted, static_cast<int>(log.dropped()));
  }
  EXPECT_EQ(fcntl(fds[1], F_GETFL) & O_NONBLOCK, 0);
  char buffer[8192];
  const ssize_t n = read(fds[0], buffer, sizeof buffer);
  close(fds[0]);
  close(fds[1]);
  std::string got(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  if (got.ends_with("<6>stopped\n")) got.resize(got.size() - 11);
  const std::string line = "<6>" + std::string(400, 'x') + "\n";
  EXPECT_GE(got.size(), line.size());
  EXPECT_EQ(got.size() % line.size(), 0u) << "a line was cut";
  EXPECT_EQ(got.find_first_not_of("<6>x\n"), std::string::npos);
  const size_t written = got.size() / line.size() + (n - static_cast<ssize_t>(got.size()) == 11 ? 1 : 0);
  EXPECT_EQ(static_cast<size_t>(counted), 51 - written) << "every line is either written or counted";
}

TEST(JournaldTest, OnlyTheStreamBehindTheDescriptorCounts) {
  char path[] = "/tmp/tideloom-journal-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  const std::string self = fmt::format("{}:{}", st.st_dev, st.st_ino);
  const struct {
    std::string value;
    bool reads;
  } cases[] = {
      {self, true},
      {fmt::format("{}:{}", st.st_dev, st.st_ino + 1), false},
      {fmt::format("{}:{}", st.st_dev + 1, st.st_ino), false},
      {"", false},
      {":", false},
      {self + "x", false},
      {" " + self, false},
      {fmt::format("{}", st.st_ino), false},
      {"99999999999999999999999:1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(journaldReads(fd, c.value), c.reads);
  }
  close(fd);
  unlink(path);
}

TEST(LevelsTest, FailuresWeighByWhatTheyStop) {
  using enum agent::Step;
  const struct {
    agent::Step step;
    Level level;
  } cases[] = {
      {HeartbeatFailed, Level::Error}, {PendingFailed, Level::Warn}, {JobFailed, Level::Warn},
      {CompleteFailed, Level::Warn},   {JobSkipped, Level::Warn},    {Started, Level::Info},
      {Stopped, Level::Info},          {ServerPaused, Level::Info},  {JobStarted, Level::Info},
      {JobDone, Level::Info},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    EXPECT_EQ(levelOf(c.step), c.level);
  }
}

// What went wrong weighs in where only the operator can mend it: a refused token on the server's
// calls, a job list the server refuses for good. A time-out, a 5xx, a rate limit, or a job's own
// URL keep the step's level.
TEST(LevelsTest, FailuresThatOnlyTheOperatorMendsAreErrors) {
  using enum agent::Step;
  using enum support::ErrorKind;
  const struct {
    const char* name;
    agent::Step step;
    support::ErrorKind kind;
    int status;
    Level level;
  } cases[] = {
      {"heartbeat time-out", HeartbeatFailed, Transport, 0, Level::Error},
      {"heartbeat 503", HeartbeatFailed, HttpStatus, 503, Level::Error},
      {"pending time-out", PendingFailed, Transport, 0, Level::Warn},
      {"pending 503", PendingFailed, HttpStatus, 503, Level::Warn},
      {"pending 408", PendingFailed, HttpStatus, 408, Level::Warn},
      {"pending 429", PendingFailed, HttpStatus, 429, Level::Warn},
      {"pending unreadable", PendingFailed, Decode, 0, Level::Warn},
      {"pending 404", PendingFailed, HttpStatus, 404, Level::Error},
      {"pending 401", PendingFailed, HttpStatus, 401, Level::Error},
      {"complete 401", CompleteFailed, HttpStatus, 401, Level::Error},
      {"complete 409", CompleteFailed, HttpStatus, 409, Level::Warn},
      {"download 401 from the job's URL", JobFailed, HttpStatus, 401, Level::Warn},
      {"download refused by our rules", JobFailed, Refused, 0, Level::Warn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const agent::Progress p{.step = c.step,
                            .line = "x",
                            .jobId = {},
                            .credits = 0,
                            .verifiedBytes = 0,
                            .error = support::Error{.kind = c.kind, .status = c.status, .message = "x"}};
    EXPECT_EQ(levelOf(p), c.level);
  }
  EXPECT_EQ(levelOfFailure(Level::Warn, {.kind = HttpStatus, .status = 401, .message = "x"}), Level::Error);
  EXPECT_EQ(levelOfFailure(Level::Warn, {.kind = HttpStatus, .status = 500, .message = "x"}), Level::Warn);
}

}  // namespace
}  // namespace tideloom::service
