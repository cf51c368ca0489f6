#include "cli/launch.hpp"

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

#include "cli/fatal.hpp"
#include "cli/interval.hpp"
#include "service/node_lock.hpp"
#include "support/text.hpp"
#include "tui/miner.hpp"

namespace tideloom::cli {

void launchMiner(const FileConfig& cfg, std::string_view intervalText) {
  // One node per configuration, whether it runs with the dashboard or as a service. Held until
  // the process ends. Where no lock can be had (a read-only directory) the dashboard still runs.
  const std::string path = configPath();
  const service::NodeLock lock = service::NodeLock::take(path);
  if (lock.outcome() == service::NodeLock::Outcome::Busy) fatal("a node is already running for " + path);

  const auto status = tui::launch(tui::Options{
      .serverUrl = support::trimTrailingSlashes(cfg.serverUrl),
      .token = cfg.nodeToken,
      .nodeName = cfg.nodeName,
      .interval = chooseInterval(intervalText, cfg.interval),
  });
  if (!status.has_value()) fatal(status.error().message);
  // The agent loop and requests in flight are not waited for: leave before static destructors
  // can meet a detached thread.
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

}  // namespace tideloom::cli
