#pragma once
// How much each event of the agent loop weighs in the log.
//   ERROR  the node did not reach the server: a heartbeat failed (the network counts the node
//          offline until one succeeds)
//   WARN   one call or one job went wrong and the node goes on: pending jobs not fetched, a
//          transfer failed, a report refused, a job of an unknown type skipped
//   INFO   everything else: start and stop, jobs started and done, a pause set on the server
#include "agent/run.hpp"
#include "service/log.hpp"

namespace tideloom::service {

Level levelOf(agent::Step step);

}  // namespace tideloom::service
