// `tideloom run`: the node without the dashboard, for systemd, containers and nohup. It needs no
// terminal and never asks anything: every start problem is one failure line.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "build_info.hpp"
#include "cli/command.hpp"
#include "cli/interval.hpp"
#include "client/url.hpp"
#include "service/journald.hpp"
#include "service/metrics.hpp"
#include "service/metrics_server.hpp"
#include "service/node.hpp"
#include "service/node_lock.hpp"
#include "support/secrets.hpp"

namespace tideloom::cli {
namespace {

// EX_CONFIG of sysexits.h.
constexpr int kExitConfig = 78;

struct RunOptions {
  std::string interval;
  std::string metrics;
  std::string logFormat = "text";
};

void bindRunFlags(CLI::App& sub, RunOptions& options) {
  // An unattended node must not run at another interval than the one it was given.
  sub.add_option("--interval", options.interval, "heartbeat interval (default 30s)")
      ->type_name("DURATION")
      ->check(CLI::Validator([](const std::string& text) { return durationProblem(text); }, ""));
  sub.add_option("--metrics", options.metrics, "serve Prometheus metrics on ADDR:PORT (off by default)")
      ->type_name("ADDR:PORT");
  sub.add_option("--log-format", options.logFormat, "log lines as text or json")
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
}

// A server URL that no request can use (no scheme, not http or https), told as "server URL
// ftp://host: unsupported URL scheme …", without its user information.
support::Status usableServer(const std::string& url) {
  if (const std::string problem = client::detail::urlProblem(url); !problem.empty()) {
    return support::fail(support::ErrorKind::Refused,
                         "server URL " + support::secrets::withoutUserInfo(url) + ": " + problem);
  }
  return {};
}

// The file and the environment read again for a running node (SIGHUP); --interval still wins.
support::Result<service::ReloadedSettings> reloadSettings(const RunOptions& flags, const SettingsFlags& settingsFlags) {
  const Settings settings = resolveSettings(settingsFlags);
  if (settings.fileProblem.has_value()) return tl::unexpected(*settings.fileProblem);
  if (settings.values.nodeToken.empty()) return support::fail(support::ErrorKind::Refused, "no node token");
  if (auto usable = usableServer(settings.serverUrl()); !usable.has_value()) return tl::unexpected(usable.error());
  const RunInterval interval = chooseRunInterval(flags.interval, settings.values.interval);
  return service::ReloadedSettings{.settings = {.serverUrl = settings.serverUrl(),
                                                .token = settings.values.nodeToken,
                                                .nodeName = settings.values.nodeName,
                                                .interval = interval.interval},
                                   .warning = interval.warning};
}

// Returns once the node has stopped; its loop's thread may still run then.
support::Status runHeadless(const RunOptions& flags, const SettingsFlags& settingsFlags, Ending& ending) {
  using enum support::ErrorKind;
  // Checked before anything is created: a node that is not configured leaves no trace, and its
  // exit status tells a service manager that restarting will not help.
  const Settings settings = resolveSettings(settingsFlags);
  const FileConfig& cfg = settings.values;
  if (cfg.nodeToken.empty()) {
    ending.failureStatus = kExitConfig;
    return support::fail(Refused, "no node token — run: tideloom login --token <TOKEN>");
  }
  if (auto usable = usableServer(settings.serverUrl()); !usable.has_value()) {
    ending.failureStatus = kExitConfig;
    return usable;
  }

  const std::string& path = settings.path;
  service::NodeLock lock = service::NodeLock::take(path);
  if (lock.outcome() == service::NodeLock::Outcome::Busy) {
    return support::fail(Refused, "a node is already running for " + path);
  }

  // Never freed: the endpoint serves until the process ends.
  static service::NodeMetrics metrics;
  std::unique_ptr<service::MetricsServer> server;
  if (!flags.metrics.empty()) {
    auto started = service::MetricsServer::start(
        flags.metrics, [] { return service::renderPrometheus(metrics.snapshot(), build::kVersion); });
    if (!started.has_value()) return tl::unexpected(started.error());
    server = std::move(*started);
  }

  const char* journalStream = std::getenv("JOURNAL_STREAM");
  const service::LogStyle logStyle{
      .format = flags.logFormat == "json" ? service::LogFormat::Json : service::LogFormat::Text,
      .journald = service::journaldReads(STDOUT_FILENO, journalStream ? journalStream : "")};
  const RunInterval interval = chooseRunInterval(flags.interval, cfg.interval);
  std::cout.flush();
  if (!interval.warning.empty()) service::Log(STDOUT_FILENO, logStyle).warn(interval.warning);
  ending.threadsMayRun = true;
  service::runNode(
      service::NodeOptions{
          .serverUrl = settings.serverUrl(),
          .token = cfg.nodeToken,
          .nodeName = cfg.nodeName,
          .interval = interval.interval,
          .log = logStyle,
          .metricsAddress = server ? server->address() : "",
          .lockProblem = lock.problem(),
          .stopGrace = std::chrono::seconds(10),
          .reload = [flags, settingsFlags] { return reloadSettings(flags, settingsFlags); },
      },
      metrics);
  return {};
}

}  // namespace

CommandPtr runCommand(const CommandContext& context) {
  auto sub =
      newCommand("run", "Run the node without the dashboard (for systemd and other services)", ExtraWords::Refused);
  auto options = std::make_shared<RunOptions>();
  bindRunFlags(*sub, *options);
  sub->callback(
      [options, context] { context.endWith(runHeadless(*options, *context.settingsFlags, *context.ending)); });
  return sub;
}

}  // namespace tideloom::cli
