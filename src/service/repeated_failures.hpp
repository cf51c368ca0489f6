#pragma once
// Keeps a failure that repeats from filling the log: a server that is down fails every heartbeat
// the same way. The first one is written, then the same line at most once a minute with the
// number of times it came; a recovery or another failure of the same kind writes what was held
// back, so no count is lost.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "agent/run.hpp"
#include "service/log.hpp"

namespace tideloom::service {

class RepeatedFailures {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kEvery{60};

  // The lines to write for one step of the loop (usually `entry` alone; none while a repeat is
  // held back). `entry` is the step's line, or empty for steps without one.
  std::vector<LogEntry> filter(agent::Step step, const LogEntry& entry, Clock::time_point now);

 private:
  struct Held {
    LogEntry written;      // the line as last written
    Clock::time_point at;  // when it was last written
    int64_t heldBack = 0;  // the times it came since
  };
  static LogEntry summary(const Held& held, Clock::time_point now);
  void release(agent::Step step, Clock::time_point now, std::vector<LogEntry>& out);

  std::map<agent::Step, Held> held_;
};

}  // namespace tideloom::service
