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

Progress step(Step s) { return Progress{.step = s, .line = {}, .jobId = {}, .credits = 0, .verifiedBytes = 0}; }
Progress done(double credits, int64_t verified) {
  return Progress{.step = Step::JobDone, .line = "done", .jobId = "j", .credits = credits, .verifiedBytes = verified};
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
                          .logLinesDropped = 4};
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
