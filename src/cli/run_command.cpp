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
#include "cli/fatal.hpp"
#include "cli/interval.hpp"
#include "service/journald.hpp"
#include "service/metrics.hpp"
#include "service/metrics_server.hpp"
#include "service/node.hpp"
#include "service/node_lock.hpp"
#include "support/text.hpp"

namespace tideloom::cli {
namespace {

struct RunFlags {
  std::string interval;
  std::string metrics;
  std::string logFormat = "text";
};

[[noreturn]] void runHeadless(const RunFlags& flags) {
  const FileConfig cfg = loadCfg();
  if (cfg.nodeToken.empty()) fatal("no node token — run: tideloom login --token <TOKEN>");

  const std::string path = configPath();
  service::NodeLock lock = service::NodeLock::take(path);
  if (lock.outcome() == service::NodeLock::Outcome::Busy) fatal("a node is already running for " + path);

  // Never freed: the endpoint serves until the process ends.
  static service::NodeMetrics metrics;
  std::unique_ptr<service::MetricsServer> server;
  if (!flags.metrics.empty()) {
    auto started = service::MetricsServer::start(
        flags.metrics, [] { return service::renderPrometheus(metrics.snapshot(), build::kVersion); });
    if (!started.has_value()) fatal(started.error().message);
    server = std::move(*started);
  }

  const char* journalStream = std::getenv("JOURNAL_STREAM");
  std::cout.flush();
  service::runNode(
      service::NodeOptions{
          .serverUrl = support::trimTrailingSlashes(cfg.serverUrl),
          .token = cfg.nodeToken,
          .nodeName = cfg.nodeName,
          .interval = chooseInterval(flags.interval, cfg.interval),
          .log = {.format = flags.logFormat == "json" ? service::LogFormat::Json : service::LogFormat::Text,
                  .journald = service::journaldReads(STDOUT_FILENO, journalStream ? journalStream : "")},
          .metricsAddress = server ? server->address() : "",
          .lockProblem = lock.problem(),
          .stopGrace = std::chrono::seconds(10),
      },
      metrics);
}

}  // namespace

std::shared_ptr<CLI::App> cmdRun() {
  auto sub = std::make_shared<CLI::App>("Run the node without the dashboard (for systemd and other services)", "run");
  auto flags = std::make_shared<RunFlags>();
  sub->add_option("--interval", flags->interval, "heartbeat interval (default 30s)");
  sub->add_option("--metrics", flags->metrics, "serve Prometheus metrics on ADDR:PORT (off by default)");
  sub->add_option("--log-format", flags->logFormat, "log lines as text or json")
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
  sub->callback([flags] { runHeadless(*flags); });
  return sub;
}

}  // namespace tideloom::cli
