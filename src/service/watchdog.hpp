#pragma once
// The systemd watchdog, fed only while the agent loop makes progress. While a cycle runs, every
// request ends within the client's time-out, and each end is a step of the loop; between cycles
// the next one starts within one interval. A loop silent for longer than that (plus some slack)
// is stuck in a way no time-out explains: the feeding stops and systemd restarts the node.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "support/clock.hpp"

namespace tideloom::service {

class ProgressWatch {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kSlack{30};

  // `requestTimeout`: the longest a request may take; `interval`: the loop's period.
  ProgressWatch(std::chrono::nanoseconds requestTimeout, std::chrono::nanoseconds interval, Clock::time_point now);

  void busy(Clock::time_point now);  // a step inside a cycle, or a request that ended
  void idle(Clock::time_point now);  // a cycle ended; the loop waits for its next tick
  bool healthy(Clock::time_point now) const;
  void setInterval(std::chrono::nanoseconds interval);  // a reload changed the loop's period

 private:
  mutable std::mutex mutex_;
  std::chrono::nanoseconds busyLimit_;
  std::chrono::nanoseconds idleLimit_;
  Clock::time_point last_;
  bool idle_ = false;
};

// Calls `feed` every half of `timeout` (at least every millisecond) of `clock`'s time while
// `healthy` says so, on a thread of its own.
class WatchdogFeeder {
 public:
  WatchdogFeeder(std::chrono::microseconds timeout, std::function<bool()> healthy, std::function<void()> feed,
                 support::Clock& clock = support::steadyClock());
  ~WatchdogFeeder();  // stops the thread and waits for it
  WatchdogFeeder(const WatchdogFeeder&) = delete;
  WatchdogFeeder& operator=(const WatchdogFeeder&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tideloom::service
