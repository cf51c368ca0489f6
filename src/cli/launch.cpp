#include "cli/launch.hpp"

#include <string>

#include "cli/interval.hpp"
#include "service/node_lock.hpp"
#include "support/text.hpp"
#include "tui/miner.hpp"

namespace tideloom::cli {

support::Status launchMiner(const FileConfig& cfg, std::string_view intervalText) {
  // One node per configuration, whether it runs with the dashboard or as a service. Held while
  // the dashboard runs. Where no lock can be had (a read-only directory) the dashboard still runs.
  const std::string path = configPath();
  const service::NodeLock lock = service::NodeLock::take(path);
  if (lock.outcome() == service::NodeLock::Outcome::Busy) {
    return support::fail(support::ErrorKind::Refused, "a node is already running for " + path);
  }
  return tui::launch(tui::Options{
      .serverUrl = support::trimTrailingSlashes(cfg.serverUrl),
      .token = cfg.nodeToken,
      .nodeName = cfg.nodeName,
      .interval = chooseInterval(intervalText, cfg.interval),
  });
}

}  // namespace tideloom::cli
