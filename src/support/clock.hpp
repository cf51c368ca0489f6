#pragma once
// The monotonic time of the parts that wait on it: the agent's ticks, the stop's grace time and
// the watchdog's cadence. They read the time and wait for a deadline only through a Clock, so a
// test can move the time on where it would otherwise sleep.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace tideloom::support {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Ready = std::function<bool()>;

  Clock() = default;
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;
  virtual ~Clock() = default;

  virtual TimePoint now() const = 0;

  // Called with `lock` held on the mutex that guards what `ready` reads; blocks until `ready()`
  // holds or the clock reaches `deadline` (TimePoint::max(): never), and returns `ready()`.
  // Whoever changes what `ready` reads does so under that mutex and then notifies `changed`.
  // `ready` must not read the clock.
  virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable_any& changed, TimePoint deadline,
                         const Ready& ready) = 0;
};

// The steady clock, and waits that block the thread until it reaches their deadline.
Clock& steadyClock();

}  // namespace tideloom::support
