#include "service/levels.hpp"

namespace tideloom::service {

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

}  // namespace tideloom::service
