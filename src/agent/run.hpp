#pragma once
// The agent loop: heartbeat, honour a server pause, fetch pending jobs and run them, once at
// start and then on every tick, until its owner asks it to stop. Everything it has to say leaves
// as one stream of typed steps through onProgress, each with its event line where it has one;
// each consumer (the dashboard, the service) maps the stream in one place. The loop hears no
// signal itself: whoever starts it decides what a signal means and requests the stop.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "support/clock.hpp"
#include "support/error.hpp"

namespace tideloom::agent {

// What a step of the loop was. The first group comes with an event line; the second marks
// progress that has no line. Every request the loop makes ends in one
// step of either group, so the time since the last step is bounded by one request's time-out
// while a cycle runs.
enum class Step {
  Started,          // "mining started · …"
  IntervalRaised,   // "interval 1ns is below 1s: using 1s"
  Stopped,          // "stopped cleanly"
  HeartbeatFailed,  // "heartbeat error: …"
  ServerPaused,     // "server PAUSED — skipping jobs …"
  PendingFailed,    // "pending jobs: …"
  JobSkipped,       // "skip unsupported job …"
  JobStarted,       // "job … · TEST_BANDWIDTH ↓… ↑…"
  JobFailed,        // "job … failed: …" (the failure report has been sent)
  CompleteFailed,   // "complete error: …"
  JobDone,          // "job … done · …"

  CycleStarted,
  HeartbeatOk,
  SharingOn,     // the job list came with the state ENABLED
  SharingOff,    // the job list came with another state
  RequestEnded,  // a download or an upload ended, well or not
  CycleEnded,
};

struct Progress {
  Step step = Step::CycleStarted;
  std::string line;           // the event line; empty for the steps without one
  std::string jobId;          // the job's full id, for the job steps
  double credits = 0;         // JobDone: the reply's credits
  int64_t verifiedBytes = 0;  // JobDone: the reply's verified byte count
  // The failed requests' steps (HeartbeatFailed, PendingFailed, JobFailed, CompleteFailed): what
  // went wrong, by kind and status, so that consumers weigh and count it without reading the line.
  std::optional<support::Error> error;
};

using OnProgressFn = std::function<void(const Progress& progress)>;

// The shortest interval between heartbeats a node keeps, however it was set.
inline constexpr std::chrono::seconds kShortestInterval{1};

// What a running loop can take anew between cycles.
struct Settings {
  std::string serverUrl;  // used unchanged (the caller strips trailing "/")
  std::string token;
  std::string nodeName;
  std::chrono::nanoseconds interval{0};  // zero or negative: 30 s
};

// Asks a running loop, from any thread, to take new settings (Config::reload) between cycles: at
// once when it waits for its next tick, else after the cycle in progress. Requests that come
// before the loop takes one are one request.
class ReloadRequests {
 public:
  void request();

  // For the loop: called on every request for as long as it runs (empty: none any more).
  void onRequest(std::function<void()> wake);
  // For the loop: whether a request came since the last call.
  bool take();

 private:
  std::mutex mutex_;
  std::function<void()> wake_;
  bool pending_ = false;
};

struct Config {
  std::string serverUrl;  // used unchanged (the caller strips trailing "/")
  std::string token;
  std::string nodeName;
  std::chrono::nanoseconds interval{0};  // zero or negative: 30 s; below shortestInterval: that
  OnProgressFn onProgress;               // every step, on the loop's thread; optional
  // Ends the loop after the cycle in progress (at once when it waits for its next tick).
  std::stop_token stop;
  // Optional: ends a request in flight too, so the cycle in progress runs out at once (its
  // requests fail). The dashboard passes its stop here; the service keeps the cycle whole.
  std::stop_token cancel;
  // A node never floods the server: a shorter interval is raised to this, with an event line.
  // Tests of the loop's timing lower it.
  std::chrono::nanoseconds shortestInterval{kShortestInterval};
  // Optional: where reloads are asked for, and what gives the new settings then (nothing keeps
  // the ones in use). A changed interval starts its period at the reload.
  ReloadRequests* reloads = nullptr;
  std::function<std::optional<Settings>()> reload;
  // The time the ticks keep; null: the steady clock. Tests of the loop's timing move their own.
  support::Clock* clock = nullptr;
};

// The period the loop keeps for an interval: 30 s for zero or less, `shortest` for anything
// shorter than that.
std::chrono::nanoseconds periodFor(std::chrono::nanoseconds interval,
                                   std::chrono::nanoseconds shortest = kShortestInterval);

// Blocks until a stop is requested through cfg.stop, after the cycle in progress.
void run(Config cfg);

}  // namespace tideloom::agent
