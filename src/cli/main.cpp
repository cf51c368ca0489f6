// tideloom: runs the command line over the arguments, then leaves with its exit status.
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "cli/command_line.hpp"
#include "cli/console_start.hpp"
#include "cli/failure_line.hpp"
#include "cli/standard_streams.hpp"

int main(int argc, char** argv) {
  if (const std::optional<int> status = tideloom::cli::prepareConsole()) return *status;
  tideloom::cli::openClosedStandardStreams();
  const tideloom::cli::Ending ending = tideloom::cli::runCommandLine(argc, argv);
  if (ending.failure.has_value()) tideloom::cli::printFailure(ending.failure->message);
  if (ending.threadsMayRun) {
    // Detached threads of the dashboard or the service may still run: leave before static
    // destructors can meet them, and without waiting for a request in flight.
    std::fflush(nullptr);
    _exit(ending.exitStatus);
  }
  return ending.exitStatus;
}
