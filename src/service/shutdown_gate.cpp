#include "service/shutdown_gate.hpp"

namespace tideloom::service {

bool ShutdownGate::signalled() {
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    first = ++signals_ == 1;
    if (first) deadline_ = Clock::now() + grace_;
  }
  changed_.notify_all();
  return first;
}

void ShutdownGate::finished() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

ShutdownGate::Outcome ShutdownGate::wait() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (finished_) return Outcome::Finished;
    if (signals_ >= 2) return Outcome::SecondSignal;
    if (deadline_) {
      if (Clock::now() >= *deadline_) return Outcome::GraceOver;
      changed_.wait_until(lock, *deadline_);
    } else {
      changed_.wait(lock);
    }
  }
}

}  // namespace tideloom::service
