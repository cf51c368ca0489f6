#include "service/shutdown_gate.hpp"

namespace tideloom::service {

bool ShutdownGate::signalled() {
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    first = ++signals_ == 1;
    if (first) deadline_ = clock_.now() + grace_;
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
  // The deadline moves from "never" to the grace time's end at the first signal, so the wait is
  // taken anew whenever something changed.
  for (;;) {
    if (finished_) return Outcome::Finished;
    if (signals_ >= 2) return Outcome::SecondSignal;
    const int signalsSeen = signals_;
    const bool changed =
        clock_.waitUntil(lock, changed_, deadline_, [&] { return finished_ || signals_ != signalsSeen; });
    if (!changed) return Outcome::GraceOver;
  }
}

}  // namespace tideloom::service
