#pragma once
// How the headless node ends on SIGINT or SIGTERM: the first signal (on which the node asks the
// agent loop to stop after its cycle) starts a grace time; a second signal, or the grace time
// without the loop ending (a cycle may wait out a 120 s time-out), ends the wait at once.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/clock.hpp"

namespace tideloom::service {

class ShutdownGate {
 public:
  enum class Outcome { Finished, SecondSignal, GraceOver };

  explicit ShutdownGate(std::chrono::milliseconds grace, support::Clock& clock = support::steadyClock())
      : grace_(grace), clock_(clock) {}

  // A signal arrived; true for the first one, which starts the grace time.
  bool signalled();
  // The loop has returned.
  void finished();
  // Blocks until the loop has returned, a second signal came, or the grace time after the
  // first signal ran out.
  Outcome wait();

 private:
  std::chrono::milliseconds grace_;
  support::Clock& clock_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  int signals_ = 0;
  support::Clock::TimePoint deadline_ = support::Clock::TimePoint::max();  // max until the first signal
  bool finished_ = false;
};

}  // namespace tideloom::service
