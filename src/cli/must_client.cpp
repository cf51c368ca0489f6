#include "cli/setup.hpp"
#include "support/text.hpp"

namespace tideloom::cli {

support::Result<client::Client> mustClient() {
  const FileConfig cfg = loadCfg();
  if (cfg.nodeToken.empty()) {
    return support::fail(support::ErrorKind::Refused, "no node token — run: tideloom login --token <TOKEN>");
  }
  return client::makeClient(support::trimTrailingSlashes(cfg.serverUrl), cfg.nodeToken);
}

}  // namespace tideloom::cli
