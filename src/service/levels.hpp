#pragma once
// How much each event of the agent loop weighs in the log.
//   ERROR  the node did not reach the server: a heartbeat failed (the network counts the node
//          offline until one succeeds); or the server refused it in a way that only its operator
//          mends: the token refused (401) on any call, the job list refused with a 4xx other
//          than 408 and 429 (the node would ask in vain every cycle)
//   WARN   one call or one job went wrong and the node goes on: pending jobs not fetched (a
//          time-out, a 5xx, a reply that does not read), a transfer failed, a report refused, a
//          job of an unknown type skipped
//   INFO   everything else: start and stop, jobs started and done, a pause set on the server
#include "agent/run.hpp"
#include "service/log.hpp"
#include "support/error.hpp"

namespace tideloom::service {

// The weight of a step by its kind alone.
Level levelOf(agent::Step step);
// The weight of a step with what went wrong in it.
Level levelOf(const agent::Progress& progress);
// A failure at the start (resume, profile) that weighs `level`, or more when it cannot mend.
Level levelOfFailure(Level level, const support::Error& error);

}  // namespace tideloom::service
