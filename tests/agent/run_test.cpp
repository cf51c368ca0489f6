// The agent loop for real: its own client, the signal hub, the monotonic ticker.
#include "agent/run.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "fixtures/fixture_server.hpp"
#include "recorder.hpp"
#include "replies.hpp"

namespace tideloom::agent {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::delayed;
using testing::file;
using testing::FixtureServer;
using testing::RecordedRequest;
using testing::Recorder;
using testing::Reply;
using testing::reply;

constexpr const char* kHeartbeat = "/api/nodes/heartbeat";
constexpr const char* kPending = "/api/nodes/jobs/pending";
constexpr const char* kStart = "mining started · node-a · ";

bool contains(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const auto& l : lines) {
    if (l.starts_with(prefix)) return true;
  }
  return false;
}

class ThreadedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.on("POST", kHeartbeat, [this](const RecordedRequest&) {
      std::lock_guard lock(mu_);
      beats_.push_back({Clock::now(), rec_.lines().size()});
      Reply r = reply("{}");
      if (slowBeat_ == beats_.size()) r.delay = slowDelay_;
      return r;
    });
    server_.on("GET", kPending, reply(R"({"jobs":[],"enabled_state":"ENABLED"})"));
  }

  void TearDown() override {
    if (loop_.joinable()) {
      // Never leave the loop running behind a failed check.
      stopSource_.request_stop();
      loop_.join();
    }
  }

  void start(std::chrono::nanoseconds interval, std::chrono::nanoseconds shortest = 1ms) {
    t0_ = Clock::now();
    loop_ = std::thread([this, interval, shortest] {
      agent::run(Config{.serverUrl = server_.url(),
                        .token = "tok",
                        .nodeName = "node-a",
                        .interval = interval,
                        .onEvent = rec_.onEvent(),
                        .onJobDone = rec_.onJobDone(),
                        .onProgress = rec_.onProgress(),
                        .stop = stopSource_.get_token(),
                        .shortestInterval = shortest,
                        .reloads = &reloads_,
                        .reload = [this] { return reloadTo_; }});
      returned_ = true;
    });
    ASSERT_TRUE(rec_.waitFor([](const auto& l) { return !l.empty(); }));
  }

  // Asks the loop to stop (with SIGTERM when `bySignal`) and waits for run to return.
  void stop(bool bySignal = false) {
    if (bySignal) {
      kill(getpid(), SIGTERM);
    } else {
      stopSource_.request_stop();
    }
    ASSERT_TRUE(rec_.waitFor([](const auto& l) { return !l.empty() && l.back() == "stopped cleanly"; }));
    loop_.join();
    EXPECT_TRUE(returned_);
  }

  size_t beatCount() {
    std::lock_guard lock(mu_);
    return beats_.size();
  }
  bool waitForBeats(size_t n, std::chrono::seconds limit = 30s) {
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (beatCount() >= n) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  struct Beat {
    Clock::time_point at;
    size_t linesBefore;  // event lines emitted when it arrived
  };

  FixtureServer server_;
  Recorder rec_;
  std::mutex mu_;
  std::vector<Beat> beats_;
  size_t slowBeat_ = 0;  // 1-based heartbeat whose reply is delayed, 0 for none
  std::chrono::milliseconds slowDelay_{0};
  Clock::time_point t0_;
  std::stop_source stopSource_;
  ReloadRequests reloads_;
  std::optional<Settings> reloadTo_;  // what the loop's reload gets; read only on the loop's thread
  std::thread loop_;
  std::atomic<bool> returned_{false};
};

// Interval 0 means 30 s: the first heartbeat goes out at once after the start line, and the
// signal ends the wait for the next tick.
TEST_F(ThreadedRunTest, StartLineThenOneCycleAtOnceThenStopOnSignal) {
  start(0s);
  ASSERT_TRUE(waitForBeats(1));
  EXPECT_EQ(rec_.lines().front(), kStart + server_.url());
  {
    std::lock_guard lock(mu_);
    EXPECT_EQ(beats_[0].linesBefore, 1u);  // the start line came first
  }
  ASSERT_TRUE(server_.waitForRequests(2));  // the pending-jobs request of the first cycle
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(beatCount(), 1u);  // no early second cycle
  stop(/*bySignal=*/true);
  EXPECT_EQ(rec_.lines(), (std::vector<std::string>{kStart + server_.url(), "stopped cleanly"}));
  EXPECT_EQ(beatCount(), 1u);
}

TEST_F(ThreadedRunTest, TicksKeepToTheInterval) {
  constexpr auto kInterval = 150ms;
  start(kInterval);
  ASSERT_TRUE(waitForBeats(5));
  stop();
  std::lock_guard lock(mu_);
  ASSERT_GE(beats_.size(), 5u);
  for (size_t n = 0; n < beats_.size(); ++n) {
    SCOPED_TRACE(n);
    // Tick n falls n intervals after the start, which is after t0; never earlier.
    EXPECT_GE(beats_[n].at - t0_, n * kInterval);
  }
  EXPECT_LT(beats_[4].at - t0_, 20s);
}

// --interval 1ns made thousands of heartbeats a second: an interval below the floor is raised to
// it, with one line that says so.
TEST_F(ThreadedRunTest, IntervalBelowTheFloorIsRaisedNotFlooding) {
  constexpr auto kFloor = 200ms;
  start(1ns, kFloor);
  ASSERT_TRUE(waitForBeats(4));
  stop();
  const auto lines = rec_.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "interval 1ns is below 200ms: using 200ms");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), lines[1]), 1);
  std::lock_guard lock(mu_);
  for (size_t n = 0; n < beats_.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_GE(beats_[n].at - t0_, n * kFloor);
  }
}

// A cycle that overruns many ticks is followed by one cycle at once, not by a burst of the
// ticks it missed; the schedule then goes on.
TEST_F(ThreadedRunTest, MissedTicksCoalesceIntoOne) {
  constexpr auto kInterval = 300ms;
  {
    std::lock_guard lock(mu_);
    slowBeat_ = 2;
    slowDelay_ = 1500ms;  // five ticks fall inside this cycle
  }
  start(kInterval);
  ASSERT_TRUE(waitForBeats(7));
  stop();
  std::lock_guard lock(mu_);
  const auto slowEnd = beats_[1].at + slowDelay_;
  EXPECT_GE(beats_[2].at, slowEnd - 50ms);
  size_t soon = 0;
  for (const auto& b : beats_) {
    if (b.at >= slowEnd && b.at < slowEnd + 2 * kInterval) ++soon;
  }
  // The coalesced tick and at most the two regular ones of the window; queued ticks would
  // add the five missed ones, however long a cycle takes.
  EXPECT_LE(soon, 3u);
}

// A signal during a cycle: the cycle and its job run to their end, then the loop stops.
TEST_F(ThreadedRunTest, SignalDuringACycleStopsAfterItsJobs) {
  const std::string base = server_.url();
  server_.on("GET", kPending,
             reply(fmt::format(R"({{"enabled_state":"ENABLED","jobs":[{{"id":"job-1","job_type":"TEST_BANDWIDTH",)"
                               R"("payload":{{"download_bytes":3,"upload_bytes":2,"download_url":"{}/slow",)"
                               R"("upload_url":"{}/upload"}}}}]}})",
                               base, base)));
  server_.on("GET", "/slow", delayed(file("abc"), 500ms));
  server_.on("POST", "/upload", reply(R"({"received_bytes":2})"));
  server_.on("POST", "/api/jobs/job-1/complete", reply(R"({"credits":0.5,"verified_bytes":2})"));

  start(60s);
  ASSERT_TRUE(rec_.waitFor([](const auto& l) { return contains(l, "job job-1 · TEST_BANDWIDTH"); }));
  kill(getpid(), SIGTERM);  // while the download waits on the slow reply
  ASSERT_TRUE(rec_.waitFor([](const auto& l) { return !l.empty() && l.back() == "stopped cleanly"; }));
  loop_.join();
  EXPECT_TRUE(returned_);
  EXPECT_EQ(rec_.lines(), (std::vector<std::string>{
                              kStart + base,
                              "job job-1 · TEST_BANDWIDTH ↓3 ↑2",
                              "job job-1 done · +0.500000 credits · 2 B verified",
                              Recorder::jobDone("job-1", 0.5, 2),
                              "stopped cleanly",
                          }));
  EXPECT_EQ(server_.requests("/api/jobs/job-1/complete").size(), 1u);
  EXPECT_EQ(beatCount(), 1u);
}

// A stop request ends the loop as a signal does, after the cycle in progress, and no signal
// is needed for it.
TEST_F(ThreadedRunTest, StopRequestEndsTheLoopAfterTheCycle) {
  {
    std::lock_guard lock(mu_);
    slowBeat_ = 2;
    slowDelay_ = 1000ms;
  }
  start(100ms);
  ASSERT_TRUE(waitForBeats(2));
  stopSource_.request_stop();  // while the second heartbeat waits on its slow reply
  ASSERT_TRUE(rec_.waitFor([](const auto& l) { return !l.empty() && l.back() == "stopped cleanly"; }));
  loop_.join();
  EXPECT_TRUE(returned_);
  EXPECT_EQ(beatCount(), 2u);

  using enum Step;
  const std::vector<Step> cycleSteps = {CycleStarted, HeartbeatOk, SharingOn, CycleEnded};
  std::vector<Step> want = {Started};
  want.insert(want.end(), cycleSteps.begin(), cycleSteps.end());
  want.insert(want.end(), cycleSteps.begin(), cycleSteps.end());
  want.push_back(Stopped);
  EXPECT_EQ(rec_.steps(), want);
}

}  // namespace
}  // namespace tideloom::agent

namespace tideloom::agent {
namespace {

// A reload between cycles: at once while the loop waits for a tick an hour away, to another
// server with another token and a new interval, whose ticks then count from the reload.
TEST_F(ThreadedRunTest, AReloadTakesNewSettingsBetweenCycles) {
  FixtureServer other;
  std::atomic<int> otherBeats{0};
  other.on("POST", kHeartbeat, [&otherBeats](const RecordedRequest&) {
    ++otherBeats;
    return reply("{}");
  });
  other.on("GET", kPending, reply(R"({"jobs":[],"enabled_state":"ENABLED"})"));
  reloadTo_ = Settings{.serverUrl = other.url(), .token = "tok-2", .nodeName = "node-b", .interval = 200ms};
  start(1h);
  ASSERT_TRUE(waitForBeats(1));
  ASSERT_TRUE(server_.waitForRequests(2));
  reloads_.request();
  ASSERT_TRUE(other.waitForRequests(4, 30s)) << "no cycle reached the new server";
  EXPECT_EQ(beatCount(), 1u) << "the old server had a heartbeat after the reload";
  EXPECT_EQ(other.requests(kHeartbeat).front().header("X-Node-Token"), "tok-2");
  EXPECT_GE(otherBeats.load(), 2) << "the new interval did not tick";
  stop();
}

// A reload whose settings do not read changes nothing; a request before the loop listens is
// kept for it.
TEST_F(ThreadedRunTest, AReloadWithoutSettingsKeepsTheLoopAsItWas) {
  reloads_.request();
  start(150ms);
  ASSERT_TRUE(waitForBeats(3));
  EXPECT_EQ(rec_.lines().front(), kStart + server_.url());
  stop();
}

}  // namespace
}  // namespace tideloom::agent
