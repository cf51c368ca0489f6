// The agent loop: one cycle at once, then one per tick, until SIGINT, SIGTERM or a stop request.
#include "agent/run.hpp"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <utility>

#include <fmt/core.h>

#include "agent/cycle.hpp"
#include "agent/reporter.hpp"
#include "agent/ticker.hpp"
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

}  // namespace

void run(Config cfg) {
  const std::chrono::nanoseconds period = cfg.interval > 0ns ? cfg.interval : 30s;
  const Reporter report(std::move(cfg.onEvent), std::move(cfg.onJobDone), std::move(cfg.onProgress));
  const client::Client cli = client::makeClient(cfg.serverUrl, cfg.token);

  // Subscribed before anything is announced, so that a signal never finds the loop deaf. The
  // slot outlives the subscription, whose end waits for a running callback, and the stop
  // callback, whose end does the same.
  SignalSlot signal;
  support::signals::Subscription subscription = support::signals::subscribe([&signal](int) { signal.put(); });
  const std::stop_callback onStop(cfg.stop, [&signal] { signal.put(); });

  Ticker ticker(Ticker::Clock::now(), period);
  report.event(Step::Started, fmt::format("mining started · {} · {}", cfg.nodeName, cfg.serverUrl));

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
