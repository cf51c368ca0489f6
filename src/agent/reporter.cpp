/*
 * Turns each report into one Progress value and hands it to the callback on the caller's thread,
 * before the reporting method returns. The public methods differ only in the fields they fill, and
 * all of them go through progress. Only failed sets the error, so its presence marks a failure.
 */
#include "agent/reporter.hpp"

#include <utility>

namespace tideloom::agent {

Reporter::Reporter(OnProgressFn onProgress) : onProgress_(std::move(onProgress)) {}

void Reporter::event(Step step, const std::string& line, const std::string& jobId) const {
  progress(Progress{.step = step, .line = line, .jobId = jobId, .credits = 0, .verifiedBytes = 0, .error = {}});
}

void Reporter::failed(Step step, const std::string& line, const support::Error& error, const std::string& jobId) const {
  progress(Progress{.step = step, .line = line, .jobId = jobId, .credits = 0, .verifiedBytes = 0, .error = error});
}

void Reporter::jobDone(const std::string& line, const std::string& jobId, double credits, int64_t verified) const {
  progress(Progress{
      .step = Step::JobDone, .line = line, .jobId = jobId, .credits = credits, .verifiedBytes = verified, .error = {}});
}

void Reporter::mark(Step step) const {
  progress(Progress{.step = step, .line = {}, .jobId = {}, .credits = 0, .verifiedBytes = 0, .error = {}});
}

void Reporter::progress(const Progress& p) const {
  // Calling an empty std::function would throw std::bad_function_call.
  if (onProgress_) onProgress_(p);
}

}  // namespace tideloom::agent
