#pragma once
// The loop's ways out behind one object that the cycle and the job runner share: event lines to
// onEvent, finished jobs to onJobDone, and every step typed to onProgress. Missing callbacks
// do nothing.
#include <cstdint>
#include <string>

#include "agent/run.hpp"

namespace tideloom::agent {

class Reporter {
 public:
  Reporter(OnEventFn onEvent, OnJobDoneFn onJobDone, OnProgressFn onProgress = {});

  // An event line, then the step it reports.
  void event(Step step, const std::string& line, const std::string& jobId = "") const;
  // The "done" line, its step, then onJobDone.
  void jobDone(const std::string& line, const std::string& jobId, double credits, int64_t verified) const;
  // A step without a line.
  void mark(Step step) const;

 private:
  void progress(const Progress& p) const;

  OnEventFn onEvent_;
  OnJobDoneFn onJobDone_;
  OnProgressFn onProgress_;
};

}  // namespace tideloom::agent
