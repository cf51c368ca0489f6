#pragma once
// The dashboard's hold on its agent loop, which runs on one of the program's workers: the stop
// the dashboard requests when it ends, and the wait for the loop to have returned.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace tideloom::tui {

class AgentOwner {
 public:
  // What the loop and its requests observe.
  std::stop_token token() const { return stop_.get_token(); }
  // Called by the agent's task as it begins and once the loop has returned.
  void started();
  void ended();
  // Requests the stop and waits for a started loop's end; false when `bound` ran out first.
  bool stop(std::chrono::milliseconds bound);

 private:
  std::stop_source stop_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool ended_ = false;
};

}  // namespace tideloom::tui
