/*
 * Stopping requests the stop, then waits up to the bound for the end to be reported; if no start
 * was reported, it returns true without waiting.
 */
#include "tui/agent_owner.hpp"

namespace tideloom::tui {

void AgentOwner::started() {
  std::lock_guard lock(mutex_);
  started_ = true;
}

void AgentOwner::ended() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

bool AgentOwner::stop(std::chrono::milliseconds bound) {
  stop_.request_stop();
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound, [this] { return !started_ || ended_; });
}

}  // namespace tideloom::tui
