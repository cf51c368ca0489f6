#pragma once
// The loop's one way out, shared by the cycle and the job runner: every step, with its line
// where it has one, goes to the one progress callback. A missing callback drops them.
#include <cstdint>
#include <string>

#include "agent/run.hpp"
#include "support/error.hpp"

namespace tideloom::agent {

class Reporter {
 public:
  explicit Reporter(OnProgressFn onProgress);

  // A step with its event line.
  void event(Step step, const std::string& line, const std::string& jobId = "") const;
  // A failed request's step: its line and what went wrong.
  void failed(Step step, const std::string& line, const support::Error& error, const std::string& jobId = "") const;
  // The "done" line of an accepted job, with what the server credited.
  void jobDone(const std::string& line, const std::string& jobId, double credits, int64_t verified) const;
  // A step without a line.
  void mark(Step step) const;

 private:
  void progress(const Progress& p) const;

  OnProgressFn onProgress_;
};

}  // namespace tideloom::agent
