/*
 * Refuses to make a client while the node token is empty, before clientFor sees the settings.
 */
#include "cli/setup.hpp"

namespace tideloom::cli {

support::Result<client::Client> mustClient(const Settings& settings) {
  if (settings.values.nodeToken.empty()) {
    return support::fail(support::ErrorKind::Refused, "no node token — run: tideloom login --token <TOKEN>");
  }
  return clientFor(settings);
}

}  // namespace tideloom::cli
