#pragma once
// Collects the agent's stream: every step in one list, and the event lines (with a job-done
// entry after each accepted job) in an ordered list that other threads may wait on.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "agent/reporter.hpp"
#include "agent/run.hpp"

namespace tideloom::testing {

class Recorder {
 public:
  agent::OnProgressFn onProgress() {
    return [this](const agent::Progress& p) {
      {
        std::lock_guard lock(mu_);
        progress_.push_back(p);
        if (!p.line.empty()) lines_.push_back(p.line);
        if (p.step == agent::Step::JobDone) lines_.push_back(jobDone(p.jobId, p.credits, p.verifiedBytes));
      }
      changed_.notify_all();
    };
  }
  agent::Reporter reporter() { return agent::Reporter(onProgress()); }

  // How an accepted job shows in the list of lines.
  static std::string jobDone(const std::string& id, double credits, int64_t verified) {
    return fmt::format("jobDone({}, {}, {})", id, credits, verified);
  }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }

  std::vector<agent::Progress> progress() const {
    std::lock_guard lock(mu_);
    return progress_;
  }
  std::vector<agent::Step> steps() const {
    std::vector<agent::Step> out;
    for (const auto& p : progress()) out.push_back(p.step);
    return out;
  }

  // Waits until `done` holds for the lines so far; false when the limit ran out.
  bool waitFor(const std::function<bool(const std::vector<std::string>&)>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, limit, [&] { return done(lines_); });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<agent::Progress> progress_;
};

}  // namespace tideloom::testing
