#include "cli/fatal.hpp"
#include "cli/setup.hpp"
#include "support/text.hpp"

namespace tideloom::cli {

client::Client mustClient() {
  const fileConfig cfg = loadCfg();
  if (cfg.NodeToken.empty()) fatal("no node token — run: tideloom login --token <TOKEN>");
  return client::makeClient(support::trimTrailingSlashes(cfg.ServerURL), cfg.NodeToken);
}

}  // namespace tideloom::cli
