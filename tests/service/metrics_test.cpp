// The counters kept from the agent's steps, and their Prometheus text.
#include "service/metrics.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

namespace tideloom::service {
namespace {

using agent::Progress;
using agent::Step;
using std::chrono::system_clock;

Progress step(Step s) {
  return Progress{.step = s, .line = {}, .jobId = {}, .credits = 0, .verifiedBytes = 0, .error = {}};
}
Progress done(double credits, int64_t verified) {
  return Progress{
      .step = Step::JobDone, .line = "done", .jobId = "j", .credits = credits, .verifiedBytes = verified, .error = {}};
}
Progress failed(Step s, support::ErrorKind kind, int status = 0) {
  return Progress{.step = s,
                  .line = "failed",
                  .jobId = {},
                  .credits = 0,
                  .verifiedBytes = 0,
                  .error = support::Error{.kind = kind, .status = status, .message = "failed"}};
}

TEST(NodeMetricsTest, StepsCountWhatTheyReport) {
  NodeMetrics metrics;
  const auto at = system_clock::from_time_t(1797396486) + std::chrono::milliseconds(250);
  for (const Progress& p :
       {step(Step::Started), step(Step::CycleStarted), step(Step::HeartbeatOk), step(Step::SharingOn),
        step(Step::JobStarted), step(Step::RequestEnded), done(0.25, 1000), step(Step::JobFailed),
        step(Step::CompleteFailed), done(0.5, 24), step(Step::HeartbeatFailed), step(Step::CycleEnded)}) {
    metrics.record(p, at);
  }
  MetricsSnapshot m = metrics.snapshot();
  EXPECT_EQ(m.jobsDone, 2);
  EXPECT_EQ(m.jobsFailed, 2);
  EXPECT_EQ(m.verifiedBytes, 1024);
  EXPECT_EQ(m.creditsEarned, 0.75);
  EXPECT_EQ(m.heartbeatsOk, 1);
  EXPECT_EQ(m.heartbeatsFailed, 1);
  EXPECT_NEAR(m.lastHeartbeatSeconds, 1797396486.25, 1e-3);  // a failed heartbeat leaves it
  EXPECT_TRUE(m.sharingEnabled);

  metrics.record(step(Step::ServerPaused), at);
  EXPECT_FALSE(metrics.snapshot().sharingEnabled);
  metrics.record(step(Step::SharingOn), at);
  metrics.record(step(Step::SharingOff), at);
  EXPECT_FALSE(metrics.snapshot().sharingEnabled);
}

// Every failed request of the loop counts once under what went wrong, whichever step it was.
TEST(NodeMetricsTest, FailuresCountByWhatWentWrong) {
  using enum support::ErrorKind;
  const struct {
    Progress progress;
    FailureKind kind;
  } cases[] = {
      {failed(Step::HeartbeatFailed, Transport), FailureKind::Network},
      {failed(Step::HeartbeatFailed, HttpStatus, 401), FailureKind::TokenRefused},
      {failed(Step::PendingFailed, HttpStatus, 404), FailureKind::Http4xx},
      {failed(Step::PendingFailed, HttpStatus, 503), FailureKind::Http5xx},
      {failed(Step::CompleteFailed, HttpStatus, 304), FailureKind::HttpOther},
      {failed(Step::PendingFailed, Decode), FailureKind::Decode},
      {failed(Step::JobFailed, Refused), FailureKind::Refused},
      {failed(Step::JobFailed, LocalIo), FailureKind::Local},
  };
  NodeMetrics metrics;
  for (const auto& c : cases) {
    SCOPED_TRACE(labelOf(c.kind));
    const auto before = metrics.snapshot().requestFailures;
    metrics.record(c.progress, system_clock::now());
    auto want = before;
    ++want[static_cast<size_t>(c.kind)];
    EXPECT_EQ(metrics.snapshot().requestFailures, want);
  }
  // Steps that failed nothing count nothing.
  const auto before = metrics.snapshot().requestFailures;
  metrics.record(step(Step::JobSkipped), system_clock::now());
  metrics.record(done(1, 1), system_clock::now());
  EXPECT_EQ(metrics.snapshot().requestFailures, before);
}

// A counter that went down would read as a restart to Prometheus.
TEST(NodeMetricsTest, CountersNeverGoDown) {
  NodeMetrics metrics;
  const auto at = system_clock::now();
  metrics.record(done(1, 100), at);
  metrics.record(done(-5, -100), at);
  metrics.record(done(std::numeric_limits<double>::quiet_NaN(), 0), at);
  EXPECT_EQ(metrics.snapshot().creditsEarned, 1);
  EXPECT_EQ(metrics.snapshot().verifiedBytes, 100);
  EXPECT_EQ(metrics.snapshot().jobsDone, 3);
  metrics.record(done(0, std::numeric_limits<int64_t>::max()), at);
  metrics.record(done(0, 5), at);
  EXPECT_EQ(metrics.snapshot().verifiedBytes, std::numeric_limits<int64_t>::max());
}

TEST(PrometheusTextTest, EveryFamilyWithHelpAndType) {
  const MetricsSnapshot m{.jobsDone = 3,
                          .jobsFailed = 1,
                          .verifiedBytes = 6291456,
                          .creditsEarned = 0.035859,
                          .heartbeatsOk = 7,
                          .heartbeatsFailed = 2,
                          .lastHeartbeatSeconds = 1797396486.25,
                          .sharingEnabled = true,
                          .logLinesDropped = 4,
                          .requestFailures = {5, 1, 0, 2, 0, 0, 0, 0}};
  EXPECT_EQ(renderPrometheus(m, "1.2.3"),
            "# HELP tideloom_jobs_done_total Jobs whose success report the server accepted.\n"
            "# TYPE tideloom_jobs_done_total counter\n"
            "tideloom_jobs_done_total 3\n"
            "# HELP tideloom_jobs_failed_total Jobs whose transfer failed or whose report was refused.\n"
            "# TYPE tideloom_jobs_failed_total counter\n"
            "tideloom_jobs_failed_total 1\n"
            "# HELP tideloom_verified_bytes_total Bytes the server verified for jobs done.\n"
            "# TYPE tideloom_verified_bytes_total counter\n"
            "tideloom_verified_bytes_total 6291456\n"
            "# HELP tideloom_credits_earned_total Credits the server booked for jobs done.\n"
            "# TYPE tideloom_credits_earned_total counter\n"
            "tideloom_credits_earned_total 0.035859\n"
            "# HELP tideloom_heartbeats_total Heartbeats sent, by result.\n"
            "# TYPE tideloom_heartbeats_total counter\n"
            "tideloom_heartbeats_total{result=\"ok\"} 7\n"
            "tideloom_heartbeats_total{result=\"error\"} 2\n"
            "# HELP tideloom_request_failures_total Requests of the loop that failed (heartbeats, job lists, "
            "transfers, reports), by what went wrong.\n"
            "# TYPE tideloom_request_failures_total counter\n"
            "tideloom_request_failures_total{kind=\"network\"} 5\n"
            "tideloom_request_failures_total{kind=\"token_refused\"} 1\n"
            "tideloom_request_failures_total{kind=\"http_4xx\"} 0\n"
            "tideloom_request_failures_total{kind=\"http_5xx\"} 2\n"
            "tideloom_request_failures_total{kind=\"http_other\"} 0\n"
            "tideloom_request_failures_total{kind=\"decode\"} 0\n"
            "tideloom_request_failures_total{kind=\"refused\"} 0\n"
            "tideloom_request_failures_total{kind=\"local\"} 0\n"
            "# HELP tideloom_last_heartbeat_timestamp_seconds Unix time of the last heartbeat the server accepted "
            "(0 before the first).\n"
            "# TYPE tideloom_last_heartbeat_timestamp_seconds gauge\n"
            "tideloom_last_heartbeat_timestamp_seconds 1797396486.250\n"
            "# HELP tideloom_sharing_enabled 1 while the server has sharing enabled for this node.\n"
            "# TYPE tideloom_sharing_enabled gauge\n"
            "tideloom_sharing_enabled 1\n"
            "# HELP tideloom_log_lines_dropped_total Log lines dropped because standard output could not take them "
            "at once (full, or its reader gone).\n"
            "# TYPE tideloom_log_lines_dropped_total counter\n"
            "tideloom_log_lines_dropped_total 4\n"
            "# HELP tideloom_build_info The running version of tideloom.\n"
            "# TYPE tideloom_build_info gauge\n"
            "tideloom_build_info{version=\"1.2.3\"} 1\n");
  const std::string odd = renderPrometheus({}, "1\"\\\n");
  EXPECT_NE(odd.find("tideloom_build_info{version=\"1\\\"\\\\\\n\"} 1\n"), std::string::npos) << odd;
  EXPECT_NE(odd.find("tideloom_credits_earned_total 0\n"), std::string::npos) << odd;
}

}  // namespace
}  // namespace tideloom::service
