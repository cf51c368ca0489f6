#include "cli/launch.hpp"

#include <cstdio>
#include <iostream>
#include <unistd.h>

#include "cli/fatal.hpp"
#include "cli/interval.hpp"
#include "support/text.hpp"
#include "tui/miner.hpp"

namespace tideloom::cli {

void launchMiner(const fileConfig& cfg, std::string_view intervalText) {
  const auto status = tui::Launch(tui::Options{
      .ServerURL = support::trimTrailingSlashes(cfg.ServerURL),
      .Token = cfg.NodeToken,
      .NodeName = cfg.NodeName,
      .Interval = chooseInterval(intervalText, cfg.Interval),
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
