#pragma once
// The UI loop's timers: deadlines on the loop's clock. The loop waits in poll() until the
// earliest one at most, then takes the messages of those that are due. Pure: the caller
// supplies the time.
#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "term/command.hpp"

namespace tideloom::term {

template <class Msg>
class TimerQueue {
 public:
  void add(Clock::time_point now, Timer<Msg> timer) {
    const auto after = std::chrono::duration_cast<Clock::duration>(timer.after);
    // Saturates at the clock's end instead of overflowing for absurd durations.
    const Clock::time_point due = after > Clock::time_point::max() - now
                                      ? Clock::time_point::max()
                                      : now + std::max(after, Clock::duration::zero());
    timers_.emplace(due, std::move(timer.make));
  }

  std::optional<Clock::time_point> next() const {
    if (timers_.empty()) return std::nullopt;
    return timers_.begin()->first;
  }

  // The messages of every timer due at `now`, earliest first (equal deadlines: in the order
  // they were added).
  std::vector<Msg> takeDue(Clock::time_point now) {
    std::vector<Msg> due;
    while (!timers_.empty() && timers_.begin()->first <= now) {
      auto node = timers_.extract(timers_.begin());
      due.push_back(node.mapped()(now));
    }
    return due;
  }

  bool empty() const { return timers_.empty(); }

 private:
  std::multimap<Clock::time_point, std::function<Msg(Clock::time_point)>> timers_;
};

}  // namespace tideloom::term
