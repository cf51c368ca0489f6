#include "service/node.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include <fmt/core.h>

#include "agent/run.hpp"
#include "client/client.hpp"
#include "service/levels.hpp"
#include "service/shutdown_gate.hpp"
#include "service/systemd_notify.hpp"
#include "service/watchdog.hpp"
#include "support/live_tasks.hpp"
#include "support/signals.hpp"

namespace tideloom::service {
namespace {

using namespace std::chrono_literals;
using agent::Step;

// What the node's threads share: the main thread, the loop's thread, the signal watcher, the
// watchdog feeder. Held by shared pointers, since the loop's thread is not waited for when a
// stop cannot wait.
struct Node {
  Node(const NodeOptions& options, NodeMetrics& counters, std::chrono::nanoseconds interval)
      : log(STDOUT_FILENO, options.log, [&counters] { counters.logLineDropped(); }),
        notifier(SystemdNotifier::fromEnvironment()),
        watch(client::kDefaultTimeout, interval, ProgressWatch::Clock::now()),
        metrics(counters),
        gate(options.stopGrace) {}

  Log log;
  SystemdNotifier notifier;
  ProgressWatch watch;
  NodeMetrics& metrics;
  ShutdownGate gate;
  std::atomic<bool> ready{false};
};

std::string statusOf(const MetricsSnapshot& m) {
  return fmt::format("STATUS={} jobs done, {} failed · {:.6f} credits this run", m.jobsDone, m.jobsFailed,
                     m.creditsEarned);
}

void onProgress(Node& node, const agent::Progress& p) {
  if (p.step == Step::CycleEnded || p.step == Step::Stopped) {
    node.watch.idle(ProgressWatch::Clock::now());
  } else {
    node.watch.busy(ProgressWatch::Clock::now());
  }
  node.metrics.record(p, std::chrono::system_clock::now());
  if (!p.line.empty()) {
    LogEntry entry = LogEntry::of(levelOf(p.step), p.line);
    entry.job = p.jobId;
    if (p.step == Step::JobDone) {
      entry.credits = p.credits;
      entry.verifiedBytes = p.verifiedBytes;
    }
    node.log.write(entry);
  }
  switch (p.step) {
    case Step::HeartbeatOk:
    case Step::HeartbeatFailed:
      // Ready once the first heartbeat has ended either way: a server that is down now is no
      // reason to fail the start, the loop goes on trying.
      if (!node.ready.exchange(true)) node.notifier.send("READY=1\n" + statusOf(node.metrics.snapshot()));
      break;
    case Step::JobDone:
    case Step::JobFailed:
    case Step::CompleteFailed:
      node.notifier.send(statusOf(node.metrics.snapshot()));
      break;
    default:
      break;
  }
}

// The loop's thread: resume, profile, then the agent loop until the stop.
void runLoop(const std::shared_ptr<Node>& node, const NodeOptions& options, std::chrono::nanoseconds interval) {
  const client::Client cli = client::makeClient(options.serverUrl, options.token);
  // As the dashboard does: a node that starts shares again. Its answer decides nothing.
  if (const auto resumed = cli.resume(); !resumed.has_value()) node->log.warn("resume: " + resumed.error().message);
  node->watch.busy(ProgressWatch::Clock::now());
  if (const auto profile = cli.me(); profile.has_value()) {
    node->log.info(fmt::format("profile {} · level {} {} · credits {:.6f}", profile->name, profile->level,
                               profile->levelTitle, profile->credits));
  } else {
    node->log.error("profile: " + profile.error().message);
  }
  node->watch.busy(ProgressWatch::Clock::now());
  agent::run(agent::Config{.serverUrl = options.serverUrl,
                           .token = options.token,
                           .nodeName = options.nodeName,
                           .interval = interval,
                           .onEvent = {},
                           .onJobDone = {},
                           .onProgress = [node](const agent::Progress& p) { onProgress(*node, p); },
                           .stop = node->gate.stopToken()});
  node->gate.finished();
}

}  // namespace

void runNode(const NodeOptions& options, NodeMetrics& metrics) {
  // A log reader that goes away (a closed pipe, journald restarting) must not end the node.
  signal(SIGPIPE, SIG_IGN);
  const std::chrono::nanoseconds interval = options.interval > 0ns ? options.interval : 30s;
  const auto node = std::make_shared<Node>(options, metrics, interval);

  // From here on SIGINT and SIGTERM stop the node instead of ending the process. The
  // subscription lives until the process ends. It is called before the loop's own one, and
  // the loop is asked to stop only after the line that says so, which keeps "stopped cleanly"
  // the last line.
  const auto subscription = support::signals::subscribe([node](int sig) {
    if (!node->gate.signalled()) return;
    node->notifier.send("STOPPING=1");
    node->log.info(fmt::format("{}: stopping after the cycle in progress", sig == SIGINT ? "SIGINT" : "SIGTERM"));
    node->gate.stopLoop();
  });

  if (!node->notifier.problem().empty()) node->log.warn(node->notifier.problem());
  if (!options.lockProblem.empty()) node->log.warn("running without the one-node lock: " + options.lockProblem);
  if (!options.metricsAddress.empty()) node->log.info("metrics on http://" + options.metricsAddress + "/metrics");

  std::optional<WatchdogFeeder> feeder;
  if (node->notifier.watchdogTimeout() > 0us) {
    feeder.emplace(
        node->notifier.watchdogTimeout(), [node] { return node->watch.healthy(ProgressWatch::Clock::now()); },
        [node] { node->notifier.send("WATCHDOG=1"); });
  }

  support::startThread(runLoop, node, options, interval).detach();
  switch (node->gate.wait()) {
    case ShutdownGate::Outcome::Finished:
      node->log.close();  // "stopped cleanly" stays the last line
      break;
    case ShutdownGate::Outcome::SecondSignal: {
      const auto last =
          LogEntry::of(Level::Warn, "stopped at a second signal, without waiting for the cycle in progress");
      node->log.close(&last);
      break;
    }
    case ShutdownGate::Outcome::GraceOver: {
      const auto grace = std::chrono::duration_cast<std::chrono::seconds>(options.stopGrace).count();
      const auto last = LogEntry::of(
          Level::Warn, fmt::format("stopped without waiting for the cycle in progress, still busy after {} s", grace));
      node->log.close(&last);
      break;
    }
  }
}

}  // namespace tideloom::service
