#include "cli/fatal.hpp"
#include "cli/setup.hpp"
#include "support/text.hpp"

namespace tideloom::cli {

client::Client mustClient() {
  const FileConfig cfg = loadCfg();
  if (cfg.nodeToken.empty()) fatal("no node token — run: tideloom login --token <TOKEN>");
  return client::makeClient(support::trimTrailingSlashes(cfg.serverUrl), cfg.nodeToken);
}

}  // namespace tideloom::cli
