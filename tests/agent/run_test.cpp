// The agent loop for real: its own client, the ticker on a clock the test moves, and a stop that
// SIGTERM requests as the node's owners do.
#include "agent/run.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "fixtures/fixture_server.hpp"
#include "fixtures/manual_clock.hpp"
#include "recorder.hpp"
#include "replies.hpp"
#include "support/stop_on_signal.hpp"

namespace tideloom::agent {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::file;
using testing::FixtureServer;
using testing::ManualClock;
using testing::RecordedRequest;
using testing::Recorder;
using testing::Reply;
using testing::reply;

constexpr const char* kHeartbeat = "/api/nodes/heartbeat";
constexpr const char* kPending = "/api/nodes/jobs/pending";
constexpr const char* kStart = "mining started · node-a · ";

// Set once on one thread, waited for on another.
class Flag {
 public:
  void set() {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    changed_.notify_all();
  }
  bool waitSet() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

class ThreadedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.on("POST", kHeartbeat, [this](const RecordedRequest&) {
      std::function<void(size_t)> during;
      size_t n = 0;
      Reply r = reply("{}");
      {
        std::lock_guard lock(mu_);
        beats_.push_back({clock_.now() - t0_, rec_.lines().size()});
        n = beats_.size();
        during = duringBeat_;
        if (slowBeat_ == n) r.delay = slowDelay_;
      }
      beaten_.notify_all();
      if (during) during(n);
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

  // `cancelling`: the stop also ends a request in flight, as the dashboard's does.
  void start(std::chrono::nanoseconds interval, std::chrono::nanoseconds shortest = 1ms, bool cancelling = false) {
    onSignal_ = support::stopOnSignal(stopSource_);
    loop_ = std::thread([this, interval, shortest, cancelling] {
      agent::run(Config{.serverUrl = server_.url(),
                        .token = "tok",
                        .nodeName = "node-a",
                        .interval = interval,
                        .onProgress = rec_.onProgress(),
                        .stop = stopSource_.get_token(),
                        .cancel = cancelling ? stopSource_.get_token() : std::stop_token{},
                        .shortestInterval = shortest,
                        .reloads = &reloads_,
                        .reload =
                            [this] {
                              reloaded_.set();
                              return reloadTo_;
                            },
                        .clock = &clock_});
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
  bool waitForBeats(size_t n) {
    std::unique_lock lock(mu_);
    return beaten_.wait_for(lock, 30s, [&] { return beats_.size() >= n; });
  }

  // The loop waits for its next tick: nothing goes out until `wait` has passed, and the next
  // heartbeat goes out just then.
  void expectNextBeatAfter(std::chrono::nanoseconds wait) {
    ASSERT_TRUE(clock_.awaitWaiting()) << "the loop does not wait for a tick";
    const size_t before = beatCount();
    clock_.advance(wait - 1ns);
    ASSERT_TRUE(clock_.awaitWaiting());
    ASSERT_EQ(beatCount(), before) << "a heartbeat before the tick";
    clock_.advance(1ns);
    ASSERT_TRUE(waitForBeats(before + 1)) << "no heartbeat at the tick";
  }

  std::vector<Clock::duration> beatTimes() {
    std::lock_guard lock(mu_);
    std::vector<Clock::duration> out;
    for (const Beat& b : beats_) out.push_back(b.at);
    return out;
  }

  struct Beat {
    Clock::duration at;  // on the test's clock, from the start
    size_t linesBefore;  // event lines emitted when it arrived
  };

  ManualClock clock_;
  const Clock::time_point t0_ = clock_.now();
  FixtureServer server_;
  Recorder rec_;
  std::mutex mu_;
  std::condition_variable beaten_;
  std::vector<Beat> beats_;
  std::function<void(size_t)> duringBeat_;  // runs inside each heartbeat, given its 1-based number
  size_t slowBeat_ = 0;                     // 1-based heartbeat whose reply is delayed, 0 for none
  std::chrono::milliseconds slowDelay_{0};
  std::stop_source stopSource_;
  support::signals::Subscription onSignal_;
  ReloadRequests reloads_;
  std::optional<Settings> reloadTo_;  // what the loop's reload gets; read only on the loop's thread
  Flag reloaded_;                     // the loop asked for the settings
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
  ASSERT_TRUE(clock_.awaitWaiting());
  clock_.advance(30s - 1ns);
  ASSERT_TRUE(clock_.awaitWaiting());
  EXPECT_EQ(beatCount(), 1u);  // no early second cycle
  stop(/*bySignal=*/true);
  EXPECT_EQ(rec_.lines(), (std::vector<std::string>{kStart + server_.url(), "stopped cleanly"}));
  EXPECT_EQ(beatCount(), 1u);
}

// Tick n falls n periods after the start, to the nanosecond: never earlier, never later.
TEST_F(ThreadedRunTest, TicksKeepToTheInterval) {
  constexpr auto kInterval = 150ms;
  start(kInterval);
  ASSERT_TRUE(waitForBeats(1));
  for (int n = 1; n <= 4; ++n) expectNextBeatAfter(kInterval);
  stop();
  EXPECT_EQ(beatTimes(), (std::vector<Clock::duration>{0ms, 150ms, 300ms, 450ms, 600ms}));
}

// --interval 1ns made thousands of heartbeats a second: an interval below the floor is raised to
// it, with one line that says so.
TEST_F(ThreadedRunTest, IntervalBelowTheFloorIsRaisedNotFlooding) {
  constexpr auto kFloor = 200ms;
  start(1ns, kFloor);
  ASSERT_TRUE(waitForBeats(1));
  for (int n = 1; n <= 3; ++n) expectNextBeatAfter(kFloor);
  stop();
  const auto lines = rec_.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "interval 1ns is below 200ms: using 200ms");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), lines[1]), 1);
}

// A cycle that overruns many ticks is followed by one cycle at once, not by a burst of the
// ticks it missed; the schedule then goes on.
TEST_F(ThreadedRunTest, MissedTicksCoalesceIntoOne) {
  constexpr auto kInterval = 300ms;
  {
    std::lock_guard lock(mu_);
    // The second cycle takes 1.5 s: five ticks fall inside it.
    duringBeat_ = [this](size_t n) {
      if (n == 2) clock_.advance(1500ms);
    };
  }
  start(kInterval);
  ASSERT_TRUE(waitForBeats(1));
  expectNextBeatAfter(kInterval);
  // One cycle at once when the slow one ends, then the loop waits for the next multiple.
  ASSERT_TRUE(waitForBeats(3));
  ASSERT_TRUE(clock_.awaitWaiting());
  EXPECT_EQ(beatCount(), 3u) << "the missed ticks came in a burst";
  expectNextBeatAfter(300ms);
  stop();
  EXPECT_EQ(beatTimes(), (std::vector<Clock::duration>{0ms, 300ms, 1800ms, 2100ms}));
}

// A signal during a cycle: the cycle and its job run to their end, then the loop stops.
TEST_F(ThreadedRunTest, SignalDuringACycleStopsAfterItsJobs) {
  const std::string base = server_.url();
  server_.on("GET", kPending,
             reply(fmt::format(R"({{"enabled_state":"ENABLED","jobs":[{{"id":"job-1","job_type":"TEST_BANDWIDTH",)"
                               R"("payload":{{"download_bytes":3,"upload_bytes":2,"download_url":"{}/slow",)"
                               R"("upload_url":"{}/upload"}}}}]}})",
                               base, base)));
  // The signal comes while the download is served, which answers once the stop is asked for.
  server_.on("GET", "/slow", [this](const RecordedRequest&) {
    kill(getpid(), SIGTERM);
    std::mutex m;
    std::condition_variable_any asked;
    std::unique_lock lock(m);
    asked.wait_for(lock, stopSource_.get_token(), 30s, [] { return false; });
    return file("abc");
  });
  server_.on("POST", "/upload", reply(R"({"received_bytes":2})"));
  server_.on("POST", "/api/jobs/job-1/complete", reply(R"({"credits":0.5,"verified_bytes":2})"));

  start(60s);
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

// A stop request ends the loop after the cycle in progress, and no signal is needed for it.
TEST_F(ThreadedRunTest, StopRequestEndsTheLoopAfterTheCycle) {
  {
    std::lock_guard lock(mu_);
    duringBeat_ = [this](size_t n) {
      if (n == 2) stopSource_.request_stop();  // while the second heartbeat is served
    };
  }
  start(100ms);
  ASSERT_TRUE(waitForBeats(1));
  expectNextBeatAfter(100ms);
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

// The dashboard's stop also ends the request in flight: a heartbeat that would wait a minute
// fails at once as stopped, and the loop ends well inside the request's time-out.
TEST_F(ThreadedRunTest, CancellingStopEndsTheRequestInFlight) {
  {
    std::lock_guard lock(mu_);
    slowBeat_ = 1;
    slowDelay_ = 60s;
  }
  start(60s, 1ms, /*cancelling=*/true);
  ASSERT_TRUE(waitForBeats(1));
  const auto asked = Clock::now();
  stopSource_.request_stop();
  ASSERT_TRUE(rec_.waitFor([](const auto& l) { return !l.empty() && l.back() == "stopped cleanly"; }, 30s));
  loop_.join();
  EXPECT_LT(Clock::now() - asked, 30s);
  EXPECT_EQ(rec_.lines(), (std::vector<std::string>{kStart + server_.url(),
                                                    "heartbeat error: POST " + server_.url() + kHeartbeat + ": stopped",
                                                    "stopped cleanly"}));
}

}  // namespace
}  // namespace tideloom::agent

namespace tideloom::agent {
namespace {

// A reload between cycles: at once while the loop waits for a tick an hour away, to another
// server with another token and a new interval, whose ticks then count from the reload.
TEST_F(ThreadedRunTest, AReloadTakesNewSettingsBetweenCycles) {
  FixtureServer other;
  other.on("POST", kHeartbeat, reply("{}"));
  other.on("GET", kPending, reply(R"({"jobs":[],"enabled_state":"ENABLED"})"));
  reloadTo_ = Settings{.serverUrl = other.url(), .token = "tok-2", .nodeName = "node-b", .interval = 200ms};
  start(1h);
  ASSERT_TRUE(waitForBeats(1));
  ASSERT_TRUE(clock_.awaitWaiting());
  clock_.advance(50ms);
  reloads_.request();
  ASSERT_TRUE(reloaded_.waitSet()) << "the reload was not taken";
  // The new period counts from the reload, 50 ms into the hour: its first tick is at 250 ms.
  ASSERT_TRUE(clock_.awaitWaiting());
  clock_.advance(200ms - 1ns);
  ASSERT_TRUE(clock_.awaitWaiting());
  EXPECT_TRUE(other.requests(kHeartbeat).empty()) << "a heartbeat before the new tick";
  clock_.advance(1ns);
  ASSERT_TRUE(other.waitForRequests(2, 30s)) << "no cycle reached the new server";
  EXPECT_EQ(beatCount(), 1u) << "the old server had a heartbeat after the reload";
  EXPECT_EQ(other.requests(kHeartbeat).front().header("X-Node-Token"), "tok-2");
  stop();
}

// A reload whose settings do not read changes nothing; a request before the loop listens is
// kept for it.
TEST_F(ThreadedRunTest, AReloadWithoutSettingsKeepsTheLoopAsItWas) {
  reloads_.request();
  start(150ms);
  ASSERT_TRUE(waitForBeats(1));
  ASSERT_TRUE(reloaded_.waitSet()) << "the early request was lost";
  expectNextBeatAfter(150ms);
  expectNextBeatAfter(150ms);
  EXPECT_EQ(rec_.lines().front(), kStart + server_.url());
  stop();
}

}  // namespace
}  // namespace tideloom::agent
