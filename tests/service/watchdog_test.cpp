// The watchdog rule on an injected clock, and the feeder thread that follows it.
#include "service/watchdog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tideloom::service {
namespace {

using namespace std::chrono_literals;
using Clock = ProgressWatch::Clock;

TEST(ProgressWatchTest, SilenceIsStuckOnlyBeyondWhatTimeOutsExplain) {
  const Clock::time_point t0{};
  // Requests end within 120 s; the loop ticks every 10 minutes; 30 s of slack on both.
  ProgressWatch watch(120s, 10min, t0);
  EXPECT_TRUE(watch.healthy(t0 + 150s));  // busy from the start: a request may take 120 s
  EXPECT_FALSE(watch.healthy(t0 + 151s));

  watch.busy(t0 + 100s);
  EXPECT_TRUE(watch.healthy(t0 + 250s));
  EXPECT_FALSE(watch.healthy(t0 + 251s));

  watch.idle(t0 + 260s);  // between cycles the next one is due within the interval
  EXPECT_TRUE(watch.healthy(t0 + 260s + 10min + 30s));
  EXPECT_FALSE(watch.healthy(t0 + 260s + 10min + 31s));

  watch.busy(t0 + 900s);  // a new cycle: the request limit again
  EXPECT_TRUE(watch.healthy(t0 + 1050s));
  EXPECT_FALSE(watch.healthy(t0 + 1051s));
}

TEST(ThreadedWatchdogFeederTest, FeedsEveryHalfTimeoutWhileHealthy) {
  std::atomic<bool> healthy{true};
  std::atomic<int> feeds{0};
  {
    WatchdogFeeder feeder(
        std::chrono::microseconds(40ms), [&] { return healthy.load(); }, [&] { ++feeds; });
    const auto deadline = Clock::now() + 10s;
    while (feeds < 4 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_GE(feeds.load(), 4);
    healthy = false;
    std::this_thread::sleep_for(30ms);  // a check that had begun may still feed once
    const int stopped = feeds;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(feeds.load(), stopped);
  }
  const int atEnd = feeds;
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(feeds.load(), atEnd);  // the thread is gone with the feeder
}

}  // namespace
}  // namespace tideloom::service
