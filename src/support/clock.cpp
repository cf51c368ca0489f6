/*
 * Implements Clock on std::chrono::steady_clock and hands out one shared instance, built on the
 * first call.
 */
#include "support/clock.hpp"

namespace tideloom::support {
namespace {

class SteadyClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }

  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable_any& changed, TimePoint deadline,
                 const Ready& ready) override {
    // Without a deadline the wait can end only when ready() holds, hence the constant true.
    if (deadline == TimePoint::max()) {
      changed.wait(lock, ready);
      return true;
    }
    return changed.wait_until(lock, deadline, ready);
  }
};

}  // namespace

Clock& steadyClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace tideloom::support
