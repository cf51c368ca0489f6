// The watchdog rule on given times, and the feeder thread that follows it on a test's clock.
#include "service/watchdog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "fixtures/manual_clock.hpp"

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

// The feeder on a clock the test moves: a feed at once, then one every half of the time-out (at
// least every millisecond) while healthy, none while not, and none once the feeder is gone.
TEST(ThreadedWatchdogFeederTest, FeedsEveryHalfTimeoutWhileHealthy) {
  struct Case {
    const char* name;
    std::chrono::microseconds timeout;
    std::chrono::microseconds period;
  };
  for (const Case& c : {Case{"half the time-out", 40ms, 20ms}, Case{"a millisecond at least", 1500us, 1ms}}) {
    SCOPED_TRACE(c.name);
    testing::ManualClock clock;
    std::atomic<bool> healthy{true};
    std::atomic<int> feeds{0};
    {
      WatchdogFeeder feeder(
          c.timeout, [&] { return healthy.load(); }, [&] { ++feeds; }, clock);
      ASSERT_TRUE(clock.awaitWaiting());
      EXPECT_EQ(feeds.load(), 1);
      clock.advance(c.period - 1ns);
      ASSERT_TRUE(clock.awaitWaiting());
      EXPECT_EQ(feeds.load(), 1) << "fed before the period ran out";
      clock.advance(1ns);
      ASSERT_TRUE(clock.awaitWaiting());
      EXPECT_EQ(feeds.load(), 2);

      healthy = false;
      for (int n = 0; n < 3; ++n) {
        clock.advance(c.period);
        ASSERT_TRUE(clock.awaitWaiting());
      }
      EXPECT_EQ(feeds.load(), 2) << "fed while stuck";

      healthy = true;
      clock.advance(c.period);
      ASSERT_TRUE(clock.awaitWaiting());
      EXPECT_EQ(feeds.load(), 3) << "no feed once healthy again";
    }
    EXPECT_EQ(clock.waiting(), 0u);  // the thread is gone with the feeder
  }
}

}  // namespace
}  // namespace tideloom::service
