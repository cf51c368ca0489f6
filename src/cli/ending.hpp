#pragma once
// How one run of the command line ends; main turns it into the failure line and the exit.
#include <optional>

#include "support/error.hpp"

namespace tideloom::cli {

struct Ending {
  int exitStatus = 0;
  // A handler's error: printed as the one failure line, then exit status `failureStatus`.
  std::optional<support::Error> failure;
  // 1 for every command, but `run` without a usable configuration: 78 (EX_CONFIG), which a
  // service manager can be told not to restart, since no restart can mend it.
  int failureStatus = 1;
  // The dashboard or the service ran: threads of theirs may still run (the agent loop, a request
  // in flight), so the process leaves without static destructors, which could meet them.
  bool threadsMayRun = false;
};

}  // namespace tideloom::cli
