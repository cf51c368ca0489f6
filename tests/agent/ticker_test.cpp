#include "agent/ticker.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace tideloom::agent {
namespace {

using namespace std::chrono_literals;
using Clock = Ticker::Clock;

TEST(TickerTest, KeepsWholeMultiplesAndDropsMissedTicks) {
  const Clock::time_point t0{1000s};
  struct Step {
    std::chrono::milliseconds servedAt;  // after t0
    std::chrono::milliseconds next;      // after t0
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"on time", {{100ms, 200ms}, {200ms, 300ms}, {300ms, 400ms}}},
      {"a little late", {{130ms, 200ms}, {205ms, 300ms}}},
      // A cycle that ran from 100 to 450: the tick pending at 450 is served at once, then 500.
      {"long cycle coalesces", {{100ms, 200ms}, {450ms, 500ms}, {500ms, 600ms}}},
      {"served exactly on a multiple", {{100ms, 200ms}, {400ms, 500ms}}},
      // A wake-up before the deadline (clock granularity) never serves the same tick twice.
      {"early wake-up", {{99ms, 200ms}, {199ms, 300ms}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ticker t(t0, 100ms);
    EXPECT_EQ(t.next(), t0 + 100ms);
    for (const auto& s : c.steps) {
      t.served(t0 + s.servedAt);
      EXPECT_EQ(t.next(), t0 + s.next) << "served at " << s.servedAt.count() << " ms";
    }
  }
}

TEST(TickerTest, HugePeriodNeverOverflows) {
  const auto start = Clock::now();
  Ticker t(start, std::chrono::nanoseconds::max());
  EXPECT_EQ(t.next(), Clock::time_point::max());
  t.served(start + 1h);
  EXPECT_EQ(t.next(), Clock::time_point::max());
}

}  // namespace
}  // namespace tideloom::agent
