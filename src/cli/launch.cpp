#include "cli/launch.hpp"

#include <string>

#include "cli/interval.hpp"
#include "service/node_lock.hpp"
#include "tui/miner.hpp"

namespace tideloom::cli {

support::Status launchMiner(const Settings& settings, std::string_view intervalText) {
  // One node per configuration, whether it runs with the dashboard or as a service. Held while
  // the dashboard runs. Where no lock can be had (a read-only directory) the dashboard still runs.
  const std::string& path = settings.path;
  const service::NodeLock lock = service::NodeLock::take(path);
  if (lock.outcome() == service::NodeLock::Outcome::Busy) {
    return support::fail(support::ErrorKind::Refused, "a node is already running for " + path);
  }
  return tui::launch(
      tui::Options{
          .serverUrl = settings.serverUrl(),
          .nodeName = settings.values.nodeName,
          .interval = chooseInterval(intervalText, settings.values.interval),
      },
      clientFor(settings));
}

}  // namespace tideloom::cli
