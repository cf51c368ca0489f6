#pragma once
// The node's counters, kept from the agent loop's steps, and their Prometheus text form.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "agent/run.hpp"

namespace tideloom::service {

struct MetricsSnapshot {
  int64_t jobsDone = 0;
  int64_t jobsFailed = 0;  // transfers that failed and reports the server refused
  int64_t verifiedBytes = 0;
  double creditsEarned = 0;
  int64_t heartbeatsOk = 0;
  int64_t heartbeatsFailed = 0;
  double lastHeartbeatSeconds = 0;  // Unix time of the last accepted heartbeat; 0 before one
  bool sharingEnabled = false;      // the last cycle that got an answer found sharing on
  int64_t logLinesDropped = 0;      // log lines that could not be written without waiting
};

// Written by the agent loop's thread (and the log), read by the metrics endpoint and the notifier.
class NodeMetrics {
 public:
  void record(const agent::Progress& progress, std::chrono::system_clock::time_point now);
  void logLineDropped();
  MetricsSnapshot snapshot() const;

 private:
  mutable std::mutex mutex_;
  MetricsSnapshot counts_;
};

// The exposition text (format 0.0.4): HELP and TYPE lines, then the samples.
std::string renderPrometheus(const MetricsSnapshot& m, std::string_view version);

}  // namespace tideloom::service
