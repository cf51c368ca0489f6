#pragma once
// How one run of the command line ends; main turns it into the failure line and the exit.
#include <optional>

#include "support/error.hpp"

namespace tideloom::cli {

struct Ending {
  int exitStatus = 0;
  // A handler's error: printed as the one failure line, exit status 1.
  std::optional<support::Error> failure;
  // The dashboard or the service ran: threads of theirs may still run (the agent loop, a request
  // in flight), so the process leaves without static destructors, which could meet them.
  bool threadsMayRun = false;
};

}  // namespace tideloom::cli
