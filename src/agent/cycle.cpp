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

void cycle(const client::Client& cli, const SampleFn& sample, const OnEventFn& onEvent,
           const OnJobDoneFn& onJobDone) {
  auto heartbeat = cli.Heartbeat(heartbeatBody(sample()));
  if (!heartbeat.has_value()) {
    onEvent("heartbeat error: " + heartbeat.error().message);
    return;
  }
  // Only the exact string counts; any other type or a reply that is no object is not a pause.
  if (support::json::getString(*heartbeat, "enabled_state") == "PAUSED") {
    onEvent("server PAUSED — skipping jobs (tideloom resume)");
    return;
  }
  auto pending = cli.PendingJobs();
  if (!pending.has_value()) {
    onEvent("pending jobs: " + pending.error().message);
    return;
  }
  if (pending->EnabledState != "ENABLED") return;
  for (const client::Json& job : pending->Jobs) runJob(cli, job, onEvent, onJobDone);
}

}  // namespace tideloom::agent
