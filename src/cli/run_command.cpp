// `tideloom run`: the node without the dashboard, for systemd, containers and nohup. It needs no
// terminal and never asks anything: every start problem is one failure line.
#include "cli/run_command.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "build_info.hpp"
#include "cli/config.hpp"
#include "cli/interval.hpp"
#include "client/url.hpp"
#include "service/journald.hpp"
#include "service/metrics.hpp"
#include "service/metrics_server.hpp"
#include "service/node.hpp"
#include "service/node_lock.hpp"
#include "support/secrets.hpp"
#include "support/text.hpp"

namespace tideloom::cli {
namespace {

// EX_CONFIG of sysexits.h.
constexpr int kExitConfig = 78;

struct RunFlags {
  std::string interval;
  std::string metrics;
  std::string logFormat = "text";
};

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
support::Result<service::ReloadedSettings> reloadSettings(const RunFlags& flags) {
  const auto cfg = loadCfgChecked();
  if (!cfg.has_value()) return tl::unexpected(cfg.error());
  if (cfg->nodeToken.empty()) return support::fail(support::ErrorKind::Refused, "no node token");
  if (auto usable = usableServer(support::trimTrailingSlashes(cfg->serverUrl)); !usable.has_value()) {
    return tl::unexpected(usable.error());
  }
  const RunInterval interval = chooseRunInterval(flags.interval, cfg->interval);
  return service::ReloadedSettings{.settings = {.serverUrl = support::trimTrailingSlashes(cfg->serverUrl),
                                                .token = cfg->nodeToken,
                                                .nodeName = cfg->nodeName,
                                                .interval = interval.interval},
                                   .warning = interval.warning};
}

// Returns once the node has stopped; its loop's thread may still run then.
support::Status runHeadless(const RunFlags& flags, Ending& ending) {
  using enum support::ErrorKind;
  // Checked before anything is created: a node that is not configured leaves no trace, and its
  // exit status tells a service manager that restarting will not help.
  const FileConfig cfg = loadCfg();
  if (cfg.nodeToken.empty()) {
    ending.failureStatus = kExitConfig;
    return support::fail(Refused, "no node token — run: tideloom login --token <TOKEN>");
  }
  if (auto usable = usableServer(support::trimTrailingSlashes(cfg.serverUrl)); !usable.has_value()) {
    ending.failureStatus = kExitConfig;
    return usable;
  }

  const std::string path = configPath();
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
          .serverUrl = support::trimTrailingSlashes(cfg.serverUrl),
          .token = cfg.nodeToken,
          .nodeName = cfg.nodeName,
          .interval = interval.interval,
          .log = logStyle,
          .metricsAddress = server ? server->address() : "",
          .lockProblem = lock.problem(),
          .stopGrace = std::chrono::seconds(10),
          .reload = [flags] { return reloadSettings(flags); },
      },
      metrics);
  return {};
}

}  // namespace

std::shared_ptr<CLI::App> cmdRun(Ending& ending) {
  auto sub = std::make_shared<CLI::App>("Run the node without the dashboard (for systemd and other services)", "run");
  auto flags = std::make_shared<RunFlags>();
  // An unattended node must not run at another interval than the one it was given.
  sub->add_option("--interval", flags->interval, "heartbeat interval (default 30s)")
      ->type_name("DURATION")
      ->check(CLI::Validator([](const std::string& text) { return durationProblem(text); }, ""));
  sub->add_option("--metrics", flags->metrics, "serve Prometheus metrics on ADDR:PORT (off by default)")
      ->type_name("ADDR:PORT");
  sub->add_option("--log-format", flags->logFormat, "log lines as text or json")
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
  sub->callback([flags, &ending] {
    if (auto status = runHeadless(*flags, ending); !status.has_value()) ending.failure = std::move(status.error());
  });
  return sub;
}

}  // namespace tideloom::cli
