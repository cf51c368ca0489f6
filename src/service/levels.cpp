#include "service/levels.hpp"

#include "agent/failure_text.hpp"

namespace tideloom::service {
namespace {

constexpr int kRequestTimeout = 408;
constexpr int kTooManyRequests = 429;

// A 4xx that asking again the same way will not change: not a time-out, not a rate limit.
bool refusedForGood(const support::Error& error) {
  return error.kind == support::ErrorKind::HttpStatus && error.status >= 400 && error.status < 500 &&
         error.status != kRequestTimeout && error.status != kTooManyRequests;
}

}  // namespace

Level levelOf(agent::Step step) {
  switch (step) {
    case agent::Step::HeartbeatFailed:
      return Level::Error;
    case agent::Step::IntervalRaised:
    case agent::Step::PendingFailed:
    case agent::Step::JobSkipped:
    case agent::Step::JobFailed:
    case agent::Step::CompleteFailed:
      return Level::Warn;
    default:
      return Level::Info;
  }
}

Level levelOf(const agent::Progress& progress) {
  const Level level = levelOf(progress.step);
  if (!progress.error.has_value()) return level;
  // A job's transfer goes to the job's own URLs, and a refused report concerns that job alone:
  // only the token weighs more there. The job list refused for good leaves the node idle.
  if (progress.step == agent::Step::PendingFailed && refusedForGood(*progress.error)) return Level::Error;
  if (progress.step == agent::Step::JobFailed) return level;
  return levelOfFailure(level, *progress.error);
}

Level levelOfFailure(Level level, const support::Error& error) {
  return agent::tokenRefused(error) ? Level::Error : level;
}

}  // namespace tideloom::service
