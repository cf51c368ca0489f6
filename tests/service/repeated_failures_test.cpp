// A failure that repeats is written once, then once a minute with its count; a recovery or
// another failure writes what was held back.
#include "service/repeated_failures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tideloom::service {
namespace {

using namespace std::chrono_literals;
using agent::Step;
using Clock = RepeatedFailures::Clock;

std::vector<std::string> messages(const std::vector<LogEntry>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.message);
  return out;
}

LogEntry line(Level level, const std::string& text) { return LogEntry::of(level, text); }

TEST(RepeatedFailuresTest, OnceThenOnceAMinuteWithTheCount) {
  RepeatedFailures repeats;
  const Clock::time_point t0{};
  const LogEntry down = line(Level::Error, "heartbeat error: heartbeat 502: <html>");
  using Lines = std::vector<std::string>;
  EXPECT_EQ(messages(repeats.filter(Step::HeartbeatFailed, down, t0)), Lines{down.message});
  EXPECT_EQ(messages(repeats.filter(Step::HeartbeatFailed, down, t0 + 30s)), Lines{});
  EXPECT_EQ(messages(repeats.filter(Step::HeartbeatFailed, down, t0 + 59s)), Lines{});
  const auto minute = repeats.filter(Step::HeartbeatFailed, down, t0 + 60s);
  ASSERT_EQ(messages(minute), Lines{down.message + " · 3 more times in the last 60 s"});
  EXPECT_EQ(minute[0].level, Level::Error);
  EXPECT_EQ(messages(repeats.filter(Step::HeartbeatFailed, down, t0 + 90s)), Lines{});
  // Info lines pass, and other kinds of failure are their own.
  EXPECT_EQ(messages(repeats.filter(Step::JobStarted, line(Level::Info, "job a"), t0 + 91s)), Lines{"job a"});
  EXPECT_EQ(messages(repeats.filter(Step::PendingFailed, line(Level::Warn, "pending jobs: 500"), t0 + 92s)),
            Lines{"pending jobs: 500"});
  // The server answers again: what was held back is told, and the next failure is new.
  EXPECT_EQ(messages(repeats.filter(Step::HeartbeatOk, LogEntry{}, t0 + 120s)),
            Lines{down.message + " · 1 more time in the last 60 s"});
  EXPECT_EQ(messages(repeats.filter(Step::HeartbeatFailed, down, t0 + 121s)), Lines{down.message});
  // Another failure of the same kind ends the repeat as well.
  EXPECT_EQ(messages(repeats.filter(Step::HeartbeatFailed, down, t0 + 122s)), Lines{});
  const LogEntry refused = line(Level::Error, "heartbeat error: heartbeat 401: no");
  EXPECT_EQ(messages(repeats.filter(Step::HeartbeatFailed, refused, t0 + 123s)),
            (Lines{down.message + " · 1 more time in the last 2 s", refused.message}));
}

}  // namespace
}  // namespace tideloom::service
