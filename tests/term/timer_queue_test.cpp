/*
 * Checks the timer queue with times passed in by hand, so nothing sleeps. Timers go in with add(),
 * next() tells the earliest deadline, and takeDue() removes the due ones and returns their
 * messages.
 */
#include "term/timer_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tideloom::term {
namespace {

using namespace std::chrono_literals;

Timer<std::string> timer(std::chrono::nanoseconds after, std::string name) {
  return {after, [name](Clock::time_point) { return name; }};
}

TEST(TimerQueueTest, DueTimersComeOutEarliestFirst) {
  const Clock::time_point t0{};
  TimerQueue<std::string> timers;
  EXPECT_FALSE(timers.next().has_value());
  timers.add(t0, timer(2s, "two"));
  timers.add(t0, timer(1s, "one"));
  timers.add(t0, timer(1s, "one again"));
  timers.add(t0, timer(-5s, "already due"));
  ASSERT_TRUE(timers.next().has_value());
  // A delay of -5 s counts as due at the moment of adding, not five seconds earlier.
  EXPECT_EQ(*timers.next(), t0);
  EXPECT_EQ(timers.takeDue(t0), std::vector<std::string>{"already due"});
  EXPECT_EQ(*timers.next(), t0 + 1s);
  EXPECT_TRUE(timers.takeDue(t0 + 999ms).empty());
  // Two timers with the same deadline come out in the order they were added.
  EXPECT_EQ(timers.takeDue(t0 + 1500ms), (std::vector<std::string>{"one", "one again"}));
  EXPECT_EQ(timers.takeDue(t0 + 1h), std::vector<std::string>{"two"});
  EXPECT_TRUE(timers.empty());
}

TEST(TimerQueueTest, MessageCarriesTheTimeItFired) {
  TimerQueue<Clock::time_point> timers;
  const Clock::time_point t0{};
  timers.add(t0, {1s, [](Clock::time_point at) { return at; }});
  // The message gets the time passed to takeDue(), t0 + 3s, not the deadline t0 + 1s.
  EXPECT_EQ(timers.takeDue(t0 + 3s), std::vector<Clock::time_point>{t0 + 3s});
}

TEST(TimerQueueTest, HugeDurationSaturates) {
  TimerQueue<std::string> timers;
  const Clock::time_point now = Clock::now();
  // Adding this delay to the current time would overflow, so the deadline has to stop at the
  // largest time point.
  timers.add(now, timer(std::chrono::nanoseconds::max(), "never"));
  EXPECT_EQ(*timers.next(), Clock::time_point::max());
  EXPECT_TRUE(timers.takeDue(now + 24h * 365 * 100).empty());
}

}  // namespace
}  // namespace tideloom::term
