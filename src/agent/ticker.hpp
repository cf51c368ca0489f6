#pragma once
// The loop's schedule on the monotonic clock: ticks fall on whole multiples of the period from
// the start. A tick served late drops the ones it missed, so at most one is ever pending.
#include <chrono>
#include <cstdint>
#include <limits>

namespace tideloom::agent {

class Ticker {
 public:
  using Clock = std::chrono::steady_clock;

  Ticker(Clock::time_point start, std::chrono::nanoseconds period)
      : start_(start), period_(period.count() > 0 ? period.count() : 1) {
    next_ = at(1);
  }

  // When the next tick falls due.
  Clock::time_point next() const { return next_; }

  // A tick taken at `now`: the next one is the first multiple of the period after `now`.
  void served(Clock::time_point now) {
    int64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_).count();
    int64_t k = elapsed / period_ + 1;
    int64_t current = std::chrono::duration_cast<std::chrono::nanoseconds>(next_ - start_).count() / period_;
    if (k <= current) k = current + 1;
    next_ = at(k);
  }

 private:
  // start + k × period, held at the clock's end rather than overflowing for huge periods.
  Clock::time_point at(int64_t k) const {
    int64_t offset = 0;
    int64_t sum = 0;
    int64_t base = std::chrono::duration_cast<std::chrono::nanoseconds>(start_.time_since_epoch()).count();
    if (__builtin_mul_overflow(k, period_, &offset) || __builtin_add_overflow(base, offset, &sum)) {
      return Clock::time_point::max();
    }
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(sum)));
  }

  Clock::time_point start_;
  int64_t period_;
  Clock::time_point next_;
};

}  // namespace tideloom::agent
