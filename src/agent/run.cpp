// The agent loop: one cycle at once, then one per tick, until a stop request.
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
#include "support/clock.hpp"
#include "support/secrets.hpp"
#include "sysinfo/sysinfo.hpp"

namespace tideloom::agent {
namespace {

using namespace std::chrono_literals;

// What ends the wait between cycles, on the loop's clock: a stop (one is enough, so a second is
// dropped) or a reload.
class Wake {
 public:
  enum class Why { Deadline, Stop, Reload };

  explicit Wake(support::Clock& clock) : clock_(clock) {}

  void stop() { raise(stop_); }
  void reload() { raise(reload_); }

  // Why the wait ended; a stop wins over a reload, and a reload is taken by being returned.
  Why waitUntil(Ticker::Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!clock_.waitUntil(lock, ready_, deadline, [this] { return stop_ || reload_; })) return Why::Deadline;
    if (stop_) return Why::Stop;
    reload_ = false;
    return Why::Reload;
  }

 private:
  void raise(bool& flag) {
    {
      std::lock_guard lock(mutex_);
      flag = true;
    }
    ready_.notify_one();
  }

  support::Clock& clock_;
  std::mutex mutex_;
  std::condition_variable_any ready_;
  bool stop_ = false;
  bool reload_ = false;
};

// Ends the loop's hearing of reload requests when the loop ends, however it ends.
class ReloadHook {
 public:
  ReloadHook(ReloadRequests* requests, Wake& wake) : requests_(requests) {
    if (requests_ == nullptr) return;
    requests_->onRequest([&wake] { wake.reload(); });
    if (requests_->take()) wake.reload();  // asked for before the loop listened
  }
  ~ReloadHook() {
    if (requests_ != nullptr) requests_->onRequest({});
  }
  ReloadHook(const ReloadHook&) = delete;
  ReloadHook& operator=(const ReloadHook&) = delete;

 private:
  ReloadRequests* requests_;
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

void ReloadRequests::request() {
  std::lock_guard lock(mutex_);
  if (wake_) {
    wake_();
  } else {
    pending_ = true;
  }
}

void ReloadRequests::onRequest(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

bool ReloadRequests::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(pending_, false);
}

std::chrono::nanoseconds periodFor(std::chrono::nanoseconds interval, std::chrono::nanoseconds shortest) {
  if (interval <= 0ns) return 30s;
  return interval < shortest ? shortest : interval;
}

void run(Config cfg) {
  // However the interval was set, a node never floods the server with heartbeats.
  const auto periodOf = [&cfg](std::chrono::nanoseconds interval) { return periodFor(interval, cfg.shortestInterval); };
  const Reporter report(std::move(cfg.onProgress));
  const auto clientFor = [&cfg](const std::string& url, const std::string& token) {
    return client::makeClient(url, token, client::kDefaultTimeout, cfg.cancel);
  };
  client::Client cli = clientFor(cfg.serverUrl, cfg.token);
  support::Clock& clock = cfg.clock != nullptr ? *cfg.clock : support::steadyClock();

  // The wake outlives the stop callback and the reload hook, whose ends wait for a running
  // callback. A stop requested before this point is seen here at once.
  Wake wake(clock);
  const std::stop_callback onStop(cfg.stop, [&wake] { wake.stop(); });
  const ReloadHook reloadHook(cfg.reloads, wake);

  Ticker ticker(clock.now(), periodOf(cfg.interval));
  report.event(Step::Started,
               fmt::format("mining started · {} · {}", cfg.nodeName, support::secrets::withoutUserInfo(cfg.serverUrl)));
  const auto announceRaised = [&](std::chrono::nanoseconds interval) {
    if (interval > 0ns && interval < cfg.shortestInterval) {
      report.event(Step::IntervalRaised, fmt::format("interval {0} is below {1}: using {1}", shortDuration(interval),
                                                     shortDuration(cfg.shortestInterval)));
    }
  };
  announceRaised(cfg.interval);

  const SampleFn sample = [] { return sysinfo::collect(); };
  const auto runCycle = [&] {
    report.mark(Step::CycleStarted);
    cycle(cli, sample, report);
    report.mark(Step::CycleEnded);
  };
  runCycle();
  // Signals and reloads are looked at only here, between cycles: a cycle always runs to its end.
  for (;;) {
    const Wake::Why why = wake.waitUntil(ticker.next());
    if (why == Wake::Why::Stop) break;
    if (why == Wake::Why::Reload) {
      if (const auto settings = cfg.reload ? cfg.reload() : std::nullopt; settings.has_value()) {
        cli = clientFor(settings->serverUrl, settings->token);
        if (periodOf(settings->interval) != periodOf(cfg.interval)) {
          ticker = Ticker(clock.now(), periodOf(settings->interval));
        }
        announceRaised(settings->interval);
        cfg.interval = settings->interval;
      }
      continue;
    }
    ticker.served(clock.now());
    runCycle();
  }
  report.event(Step::Stopped, "stopped cleanly");
}

}  // namespace tideloom::agent
