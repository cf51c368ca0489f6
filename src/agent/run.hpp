#pragma once
// The agent loop: heartbeat, honour a server pause, fetch pending jobs and run them, once at
// start and then on every tick, until SIGINT or SIGTERM. Everything it has to say leaves as
// one-line events through OnEvent; every job whose success report was accepted goes to OnJobDone.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tideloom::agent {

using OnEventFn = std::function<void(const std::string& line)>;
using OnJobDoneFn = std::function<void(const std::string& jobID, double credits, int64_t verified)>;

struct Config {
  std::string ServerURL;  // used unchanged (the caller strips trailing "/")
  std::string Token;
  std::string NodeName;
  std::chrono::nanoseconds Interval{0};  // zero or negative: 30 s
  OnEventFn OnEvent;
  OnJobDoneFn OnJobDone;
};

// Blocks until SIGINT or SIGTERM arrives (through the signal hub), after the cycle in progress.
void Run(Config cfg);

}  // namespace tideloom::agent
