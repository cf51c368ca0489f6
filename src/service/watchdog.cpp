/*
 * Judges progress by the age of the last recorded step, and feeds the watchdog from a separate
 * thread while a health check passes. busy() and idle() store the time and choose which limit
 * applies; healthy() reads both under the same mutex. The feeder sees only two callbacks and a
 * clock, which must outlive its thread.
 */
#include "service/watchdog.hpp"

#include <algorithm>
#include <utility>

#include "support/live_tasks.hpp"

namespace tideloom::service {

ProgressWatch::ProgressWatch(std::chrono::nanoseconds requestTimeout, std::chrono::nanoseconds interval,
                             Clock::time_point now)
    : busyLimit_(requestTimeout + kSlack),
      idleLimit_(std::max(interval, std::chrono::nanoseconds(0)) + kSlack),
      last_(now) {}

void ProgressWatch::setInterval(std::chrono::nanoseconds interval) {
  std::lock_guard lock(mutex_);
  idleLimit_ = std::max(interval, std::chrono::nanoseconds(0)) + kSlack;
}

void ProgressWatch::busy(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  last_ = now;
  idle_ = false;
}

void ProgressWatch::idle(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  last_ = now;
  idle_ = true;
}

bool ProgressWatch::healthy(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  // With a 120 s request time-out, silence while busy is accepted up to and including 150 s.
  return now - last_ <= (idle_ ? idleLimit_ : busyLimit_);
}

WatchdogFeeder::WatchdogFeeder(std::chrono::microseconds timeout, std::function<bool()> healthy,
                               std::function<void()> feed, support::Clock& clock) {
  const auto period = std::max(timeout / 2, std::chrono::microseconds(1000));
  thread_ = support::startThread([this, period, &clock, healthy = std::move(healthy), feed = std::move(feed)] {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      // Both callbacks run with mutex_ held, so the destructor waits for them. An unhealthy round
      // skips the feed but not the loop, so feeding can resume.
      if (healthy()) feed();
      clock.waitUntil(lock, wake_, clock.now() + period, [this] { return stopping_; });
    }
  });
}

WatchdogFeeder::~WatchdogFeeder() {
  {
    // Set under the mutex, so the thread cannot miss it between testing stopping_ and going to
    // sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

}  // namespace tideloom::service
