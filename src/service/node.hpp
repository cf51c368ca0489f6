#pragma once
// The headless node (`tideloom run`): runs the agent loop with every event as a log line, the
// counters of the metrics endpoint, and the systemd notify protocol, until SIGINT or SIGTERM;
// beside the loop it asks the server to resume sharing and logs the node's profile. SIGHUP
// reloads the settings between cycles.
#include <chrono>
#include <functional>
#include <string>

#include "agent/run.hpp"
#include "service/log.hpp"
#include "service/metrics.hpp"
#include "support/error.hpp"

namespace tideloom::service {

// What a reload read: the settings, and a warning about them to log ("" when none).
struct ReloadedSettings {
  agent::Settings settings;
  std::string warning;
};

struct NodeOptions {
  std::string serverUrl;  // trailing "/" removed
  std::string token;
  std::string nodeName;
  std::chrono::nanoseconds interval{0};  // zero or less: 30 s
  LogStyle log;
  std::string metricsAddress;  // where the metrics endpoint listens; "" when it is off
  std::string lockProblem;     // why the one-node lock could not be had; "" when it is held
  std::chrono::milliseconds stopGrace{10000};
  // Reads the settings again (file and environment) at SIGHUP; its error keeps the ones in use.
  // Empty: SIGHUP is not taken.
  std::function<support::Result<ReloadedSettings>()> reload;
};

// Returns once the loop has stopped after its cycle, or at once on a second signal or when the
// loop is still busy `stopGrace` after the first; in those two cases the loop's thread still
// runs, so the caller ends the process without waiting for it. `metrics` is kept up to date for
// an endpoint that may serve it.
void runNode(const NodeOptions& options, NodeMetrics& metrics);

}  // namespace tideloom::service
