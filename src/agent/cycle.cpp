/*
 * Runs one cycle as a chain in which each request is made only if the step before it allowed it:
 * heartbeat, job list, then the jobs. A failed request or a state that forbids work is reported
 * and ends the cycle by an early return.
 */
#include "agent/cycle.hpp"

#include "agent/failure_text.hpp"
#include "agent/job.hpp"
#include "support/json.hpp"

namespace tideloom::agent {

client::Json heartbeatBody(const sysinfo::Sample& s) {
  client::Json body = client::Json::object();
  body["cpu_percent"] = s.cpu;
  body["net_rx_bytes"] = s.rxBytes;
  body["net_tx_bytes"] = s.txBytes;
  body["ram_percent"] = s.ram;
  return body;
}

void cycle(const client::Client& cli, const SampleFn& sample, const Reporter& report) {
  auto heartbeat = cli.heartbeat(heartbeatBody(sample()));
  if (!heartbeat.has_value()) {
    report.failed(Step::HeartbeatFailed, "heartbeat error: " + failureText(heartbeat.error()), heartbeat.error());
    return;
  }
  report.mark(Step::HeartbeatOk);
  // Only the exact string counts; any other type or a reply that is no object is not a pause.
  if (support::json::getString(*heartbeat, "enabled_state") == "PAUSED") {
    report.event(Step::ServerPaused, "server PAUSED — skipping jobs (tideloom resume)");
    return;
  }
  // The list is a second request with its own state, so sharing is judged again here, apart from
  // the heartbeat's reply.
  auto pending = cli.pendingJobs();
  if (!pending.has_value()) {
    report.failed(Step::PendingFailed, "pending jobs: " + failureText(pending.error()), pending.error());
    return;
  }
  // Tested before the loop, so jobs that come with any other state are left alone.
  if (pending->enabledState != "ENABLED") {
    report.mark(Step::SharingOff);
    return;
  }
  report.mark(Step::SharingOn);
  for (const client::Json& job : pending->jobs) runJob(cli, job, report);
}

}  // namespace tideloom::agent
