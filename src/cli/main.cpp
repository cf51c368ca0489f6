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
    // A guard, not the way out: the dashboard and the service stop and join their threads, but
    // one still held by a request in flight past its bound (a hung server, a stop that could
    // not wait) may run on. Leave before static destructors can meet it.
    std::fflush(nullptr);
    _exit(ending.exitStatus);
  }
  return ending.exitStatus;
}
