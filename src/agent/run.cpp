// The agent loop: one cycle at once, then one per tick, until SIGINT, SIGTERM or a stop request.
#include "agent/run.hpp"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>

#include <fmt/core.h>

#include "agent/cycle.hpp"
#include "agent/reporter.hpp"
#include "agent/ticker.hpp"
#include "support/secrets.hpp"
#include "support/signals.hpp"
#include "sysinfo/sysinfo.hpp"

namespace tideloom::agent {
namespace {

using namespace std::chrono_literals;

// Room for one pending signal: one is enough to stop, so a second one is dropped.
class SignalSlot {
 public:
  void put() {
    {
      std::lock_guard lock(mutex_);
      pending_ = true;
    }
    ready_.notify_one();
  }

  // True when a signal is pending; false when the deadline came first.
  bool waitUntil(Ticker::Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return ready_.wait_until(lock, deadline, [this] { return pending_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  bool pending_ = false;
};

// A duration as duration text reads it back, in its largest whole unit: "1ns", "250us", "1s".
std::string shortDuration(std::chrono::nanoseconds d) {
  const auto ns = d.count();
  if (ns % 1'000'000'000 == 0) return fmt::format("{}s", ns / 1'000'000'000);
  if (ns % 1'000'000 == 0) return fmt::format("{}ms", ns / 1'000'000);
  if (ns % 1'000 == 0) return fmt::format("{}us", ns / 1'000);
  return fmt::format("{}ns", ns);
}

}  // namespace

void run(Config cfg) {
  // However the interval was set, a node never floods the server with heartbeats.
  const bool raised = cfg.interval > 0ns && cfg.interval < cfg.shortestInterval;
  const std::chrono::nanoseconds period = cfg.interval <= 0ns ? 30s : raised ? cfg.shortestInterval : cfg.interval;
  const Reporter report(std::move(cfg.onEvent), std::move(cfg.onJobDone), std::move(cfg.onProgress));
  const client::Client cli = client::makeClient(cfg.serverUrl, cfg.token);

  // Subscribed before anything is announced, so that a signal never finds the loop deaf. The
  // slot outlives the subscription, whose end waits for a running callback, and the stop
  // callback, whose end does the same.
  SignalSlot signal;
  support::signals::Subscription subscription = support::signals::subscribe([&signal](int) { signal.put(); });
  const std::stop_callback onStop(cfg.stop, [&signal] { signal.put(); });

  Ticker ticker(Ticker::Clock::now(), period);
  report.event(Step::Started,
               fmt::format("mining started · {} · {}", cfg.nodeName, support::secrets::withoutUserInfo(cfg.serverUrl)));
  if (raised) {
    report.event(Step::IntervalRaised, fmt::format("interval {0} is below {1}: using {1}", shortDuration(cfg.interval),
                                                   shortDuration(cfg.shortestInterval)));
  }

  const SampleFn sample = [] { return sysinfo::collect(); };
  const auto runCycle = [&] {
    report.mark(Step::CycleStarted);
    cycle(cli, sample, report);
    report.mark(Step::CycleEnded);
  };
  runCycle();
  // Signals are looked at only here, between cycles: a cycle always runs to its end.
  while (!signal.waitUntil(ticker.next())) {
    ticker.served(Ticker::Clock::now());
    runCycle();
  }
  report.event(Step::Stopped, "stopped cleanly");
}

}  // namespace tideloom::agent
