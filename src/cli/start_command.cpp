// `tideloom start`, and the program run without a command: the live dashboard.
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/command.hpp"
#include "cli/launch.hpp"
#include "cli/setup.hpp"

namespace tideloom::cli {

namespace {

struct StartOptions {
  std::string interval;  // duration text; "" when not given
};

void bindStartFlags(CLI::App& sub, StartOptions& options) {
  sub.add_option("--interval", options.interval, "heartbeat interval (default 30s)")->type_name("DURATION");
}

}  // namespace

// Settings come first, since this step may ask for a token and can fail; threadsMayRun is set only
// once the dashboard is really about to start.
support::Status openDashboard(const CommandContext& context, std::string_view intervalText) {
  const auto settings = ensureConfigured(context.settings());
  if (!settings.has_value()) return tl::unexpected(settings.error());
  context.ending->threadsMayRun = true;
  return launchMiner(*settings, intervalText);
}

CommandPtr startCommand(const CommandContext& context) {
  auto sub = newCommand("start", "Open live miner dashboard (same as running tideloom with no args)");
  // CLI11 keeps a reference to the interval and fills it while parsing, after this function has
  // returned. The callback's copy of the pointer keeps the options alive as long as the command.
  auto options = std::make_shared<StartOptions>();
  bindStartFlags(*sub, *options);
  sub->callback([options, context] { context.endWith(openDashboard(context, options->interval)); });
  return sub;
}

}  // namespace tideloom::cli
