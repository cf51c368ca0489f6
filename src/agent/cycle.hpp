#pragma once
// One heartbeat cycle of the agent loop. Internal to the agent; the sample source is a parameter
// so that a cycle can run on a known sample.
#include <functional>

#include "agent/reporter.hpp"
#include "agent/run.hpp"
#include "client/client.hpp"
#include "sysinfo/sysinfo.hpp"

namespace tideloom::agent {

using SampleFn = std::function<sysinfo::Sample()>;

// {"cpu_percent": double, "net_rx_bytes": int, "net_tx_bytes": int, "ram_percent": double}
client::Json heartbeatBody(const sysinfo::Sample& s);

// Heartbeat; unless the server says PAUSED, fetch the pending jobs and, when the list's state is
// ENABLED, run them in order. Every failure becomes one event line; every request's end is a
// step.
void cycle(const client::Client& cli, const SampleFn& sample, const Reporter& report);

}  // namespace tideloom::agent
