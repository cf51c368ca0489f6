#pragma once
// The agent loop: heartbeat, honour a server pause, fetch pending jobs and run them, once at
// start and then on every tick, until SIGINT or SIGTERM. Everything it has to say leaves as
// one-line events through onEvent; every job whose success report was accepted goes to onJobDone.
// A supervisor that must weigh events without reading their text (log levels, a watchdog,
// counters) also gets each step typed through onProgress.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace tideloom::agent {

using OnEventFn = std::function<void(const std::string& line)>;
using OnJobDoneFn = std::function<void(const std::string& jobId, double credits, int64_t verified)>;

// What a step of the loop was. The first group comes with an event line (the same text onEvent
// gets); the second marks progress that has no line. Every request the loop makes ends in one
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
  OnEventFn onEvent;
  OnJobDoneFn onJobDone;
  OnProgressFn onProgress;  // optional; called after onEvent for steps with a line
  std::stop_token stop;     // optional; a stop request ends the loop as a signal does
  // A node never floods the server: a shorter interval is raised to this, with an event line.
  // Tests of the loop's timing lower it.
  std::chrono::nanoseconds shortestInterval{kShortestInterval};
  // Optional: where reloads are asked for, and what gives the new settings then (nothing keeps
  // the ones in use). A changed interval starts its period at the reload.
  ReloadRequests* reloads = nullptr;
  std::function<std::optional<Settings>()> reload;
};

// The period the loop keeps for an interval: 30 s for zero or less, `shortest` for anything
// shorter than that.
std::chrono::nanoseconds periodFor(std::chrono::nanoseconds interval,
                                   std::chrono::nanoseconds shortest = kShortestInterval);

// Blocks until SIGINT or SIGTERM arrives (through the signal hub) or a stop is requested, after
// the cycle in progress.
void run(Config cfg);

}  // namespace tideloom::agent
