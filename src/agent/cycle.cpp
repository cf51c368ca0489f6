#include "agent/cycle.hpp"

#include "agent/job.hpp"
#include "support/json.hpp"

namespace tideloom::agent {

client::Json heartbeatBody(const sysinfo::Sample& s) {
  client::Json body = client::Json::object();
  body["cpu_percent"] = s.CPU;
  body["net_rx_bytes"] = s.RxBytes;
  body["net_tx_bytes"] = s.TxBytes;
  body["ram_percent"] = s.RAM;
  return body;
}

void cycle(const client::Client& cli, const SampleFn& sample, const Reporter& report) {
  auto heartbeat = cli.Heartbeat(heartbeatBody(sample()));
  if (!heartbeat.has_value()) {
    report.event(Step::HeartbeatFailed, "heartbeat error: " + heartbeat.error().message);
    return;
  }
  report.mark(Step::HeartbeatOk);
  // Only the exact string counts; any other type or a reply that is no object is not a pause.
  if (support::json::getString(*heartbeat, "enabled_state") == "PAUSED") {
    report.event(Step::ServerPaused, "server PAUSED — skipping jobs (tideloom resume)");
    return;
  }
  auto pending = cli.PendingJobs();
  if (!pending.has_value()) {
    report.event(Step::PendingFailed, "pending jobs: " + pending.error().message);
    return;
  }
  if (pending->EnabledState != "ENABLED") {
    report.mark(Step::SharingOff);
    return;
  }
  report.mark(Step::SharingOn);
  for (const client::Json& job : pending->Jobs) runJob(cli, job, report);
}

}  // namespace tideloom::agent
