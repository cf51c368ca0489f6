#include "service/node.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <fmt/format.h>

#include "agent/failure_text.hpp"
#include "agent/run.hpp"
#include "client/client.hpp"
#include "service/levels.hpp"
#include "service/log_output.hpp"
#include "service/repeated_failures.hpp"
#include "service/shutdown_gate.hpp"
#include "service/systemd_notify.hpp"
#include "service/watchdog.hpp"
#include "support/duration.hpp"
#include "support/live_tasks.hpp"
#include "support/secrets.hpp"
#include "support/signals.hpp"
#include "support/stop_on_signal.hpp"

namespace tideloom::service {
namespace {

using namespace std::chrono_literals;
using agent::Step;

// What the node's threads share: the main thread, the loop's thread, the start's requests, the
// signal watcher, the watchdog feeder. Held by shared pointers, since the loop's thread is not
// waited for when a stop cannot wait.
struct Node {
  Node(const NodeOptions& options, NodeMetrics& counters)
      : log(STDOUT_FILENO, options.log, [&counters] { counters.logLineDropped(); }),
        notifier(SystemdNotifier::fromEnvironment()),
        watch(client::kDefaultTimeout, agent::periodFor(options.interval), ProgressWatch::Clock::now()),
        metrics(counters),
        gate(options.stopGrace),
        settings{.serverUrl = options.serverUrl,
                 .token = options.token,
                 .nodeName = options.nodeName,
                 .interval = options.interval} {}

  Log log;
  SystemdNotifier notifier;
  ProgressWatch watch;
  NodeMetrics& metrics;
  ShutdownGate gate;
  std::stop_source stop;    // ends the loop after its cycle
  std::stop_source finish;  // ends the start's requests once the node has stopped
  agent::ReloadRequests reloads;
  std::atomic<bool> ready{false};
  // Held while the start's thread writes a line and while the loop writes its last one, so that
  // nothing of the start comes after "stopped cleanly".
  std::mutex lastLine;
  bool loopStopped = false;
  // Only the loop's thread uses these.
  agent::Settings settings;
  RepeatedFailures repeats;
};

std::string statusOf(const MetricsSnapshot& m) {
  return fmt::format("STATUS={} jobs done, {} failed · {:.6f} credits this run", m.jobsDone, m.jobsFailed,
                     m.creditsEarned);
}

// The one place where the agent's steps become the node's log lines, counters, watchdog health
// and service status.
void onProgress(Node& node, const agent::Progress& p) {
  if (p.step == Step::CycleEnded || p.step == Step::Stopped) {
    node.watch.idle(ProgressWatch::Clock::now());
  } else {
    node.watch.busy(ProgressWatch::Clock::now());
  }
  node.metrics.record(p, std::chrono::system_clock::now());
  LogEntry entry = LogEntry::of(levelOf(p), logText(p.line));
  if (!p.line.empty()) {
    entry.job = p.jobId;
    if (p.step == Step::JobDone) {
      entry.credits = p.credits;
      entry.verifiedBytes = p.verifiedBytes;
    }
  }
  {
    std::unique_lock lock(node.lastLine, std::defer_lock);
    if (p.step == Step::Stopped) {
      lock.lock();
      node.loopStopped = true;
    }
    for (const LogEntry& line : node.repeats.filter(p.step, entry, RepeatedFailures::Clock::now())) {
      node.log.write(line);
    }
  }
  switch (p.step) {
    case Step::Started:
      // Set up: the configuration read, the lock held, the metrics bound, the loop running. What
      // the server does is no part of the start: a server that is down now is no reason to fail
      // it, and the loop goes on trying.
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

// On the loop's thread, between cycles: the settings read again, and one line of what changed.
std::optional<agent::Settings> reload(Node& node, const NodeOptions& options) {
  const auto read = options.reload();
  if (!read.has_value()) {
    node.log.warn(logText("reload: " + read.error().message + "; keeping the settings in use"));
    return std::nullopt;
  }
  if (!read->warning.empty()) node.log.warn(logText(read->warning));
  const agent::Settings& fresh = read->settings;
  const agent::Settings& old = node.settings;
  std::vector<std::string> changes;
  if (fresh.serverUrl != old.serverUrl) {
    changes.push_back("server " + support::secrets::withoutUserInfo(old.serverUrl) + " → " +
                      support::secrets::withoutUserInfo(fresh.serverUrl));
  }
  if (fresh.nodeName != old.nodeName) changes.push_back("name " + old.nodeName + " → " + fresh.nodeName);
  if (agent::periodFor(fresh.interval) != agent::periodFor(old.interval)) {
    changes.push_back("interval " + support::formatUptime(agent::periodFor(old.interval)) + " → " +
                      support::formatUptime(agent::periodFor(fresh.interval)));
  }
  if (fresh.token != old.token) changes.push_back("a new token");
  node.log.info(
      logText(changes.empty() ? "reloaded: nothing changed" : fmt::format("reloaded: {}", fmt::join(changes, " · "))));
  node.watch.setInterval(agent::periodFor(fresh.interval));
  node.settings = fresh;
  return fresh;
}

// Beside the loop, so that a silent server holds up neither the start nor the first heartbeat:
// as the dashboard does, a node that starts shares again (the answer decides nothing), and its
// profile is logged once.
// Its requests end when the node has stopped, and then say nothing more.
void greetServer(const std::shared_ptr<Node>& node, const NodeOptions& options) {
  const client::Client cli =
      client::makeClient(options.serverUrl, options.token, client::kDefaultTimeout, node->finish.get_token());
  const auto say = [&node](Level level, const std::string& text) {
    const std::lock_guard lock(node->lastLine);
    if (!node->loopStopped) node->log.write(LogEntry::of(level, logText(text)));
  };
  if (const auto resumed = cli.resume(); !resumed.has_value()) {
    say(levelOfFailure(Level::Warn, resumed.error()), "resume: " + agent::failureText(resumed.error()));
  }
  if (const auto profile = cli.me(); profile.has_value()) {
    // Cut before the line is built: the log keeps only its first kMaxMessageBytes anyway.
    const auto part = [](const std::string& text) {
      const support::secrets::MaskedPrefix shown = support::secrets::maskedSafePrefix(text, kMaxMessageBytes);
      return shown.cut ? shown.text + "…" : shown.text;
    };
    say(Level::Info, fmt::format("profile {} · level {} {} · credits {:.6f}", part(profile->name), profile->level,
                                 part(profile->levelTitle), profile->credits));
  } else {
    say(Level::Error, "profile: " + agent::failureText(profile.error()));
  }
}

// The loop's thread: the agent loop until the stop.
void runLoop(const std::shared_ptr<Node>& node, const NodeOptions& options) {
  agent::run(agent::Config{.serverUrl = options.serverUrl,
                           .token = options.token,
                           .nodeName = options.nodeName,
                           .interval = options.interval,
                           .onProgress = [node](const agent::Progress& p) { onProgress(*node, p); },
                           .stop = node->stop.get_token(),
                           .cancel = {},
                           .reloads = options.reload ? &node->reloads : nullptr,
                           .reload = [node, &options] { return reload(*node, options); }});
  node->gate.finished();
}

}  // namespace

bool runNode(const NodeOptions& options, NodeMetrics& metrics) {
  // A log reader that goes away (a closed pipe, journald restarting) must not end the node.
  ignoreBrokenPipes();
  const auto node = std::make_shared<Node>(options, metrics);

  // From here on SIGINT and SIGTERM stop the node instead of ending the process. The loop is
  // asked to stop only after the line that says so, which keeps "stopped cleanly" the last line;
  // a second signal ends the gate's wait.
  const auto subscription = support::stopOnSignal(node->stop, [node](int sig) {
    if (!node->gate.signalled()) return;
    node->notifier.send("STOPPING=1");
    node->log.info(fmt::format("{}: stopping after the cycle in progress", sig == SIGINT ? "SIGINT" : "SIGTERM"));
  });
  // SIGHUP asks for a reload, which the loop takes between cycles.
  support::signals::Subscription hangUp;
  if (options.reload) hangUp = support::signals::subscribe({SIGHUP}, [node](int) { node->reloads.request(); });

  if (!node->notifier.problem().empty()) node->log.warn(node->notifier.problem());
  if (!options.lockProblem.empty()) node->log.warn("running without the one-node lock: " + options.lockProblem);
  if (!options.metricsAddress.empty()) node->log.info("metrics on http://" + options.metricsAddress + "/metrics");

  std::optional<WatchdogFeeder> feeder;
  if (node->notifier.watchdogTimeout() > 0us) {
    feeder.emplace(
        node->notifier.watchdogTimeout(), [node] { return node->watch.healthy(ProgressWatch::Clock::now()); },
        [node] { node->notifier.send("WATCHDOG=1"); });
  }

  std::thread loop = support::startThread(runLoop, node, options);
  std::thread greeting = support::startThread(greetServer, node, options);
  const ShutdownGate::Outcome outcome = node->gate.wait();
  if (outcome == ShutdownGate::Outcome::Finished) {
    // The loop has returned; the start's requests end at once when they still run.
    loop.join();
    node->finish.request_stop();
    greeting.join();
  } else {
    // The stop cannot wait: the loop holds a request that may run into its time-out, and the
    // process ends without it.
    node->finish.request_stop();
    loop.detach();
    greeting.detach();
  }
  switch (outcome) {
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
  return outcome == ShutdownGate::Outcome::Finished;
}

}  // namespace tideloom::service
