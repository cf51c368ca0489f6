#pragma once
// The node's counters, kept from the agent loop's steps, and their Prometheus text form.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "agent/run.hpp"
#include "support/error.hpp"

namespace tideloom::service {

// What went wrong in a failed request of the loop, as an operator tells the cases apart: the
// network, the token, the server's answer by status class, a reply that does not read, our own
// rules, this machine.
enum class FailureKind { Network, TokenRefused, Http4xx, Http5xx, HttpOther, Decode, Refused, Local };
inline constexpr size_t kFailureKinds = 8;
static_assert(static_cast<size_t>(FailureKind::Local) + 1 == kFailureKinds);

FailureKind failureKindOf(const support::Error& error);
// The label value: "network", "token_refused", "http_4xx", "http_5xx", "http_other", "decode",
// "refused", "local".
std::string_view labelOf(FailureKind kind);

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
  // The loop's failed requests (heartbeat, job list, transfers, reports), by FailureKind.
  std::array<int64_t, kFailureKinds> requestFailures{};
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
