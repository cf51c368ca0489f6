#include "support/stop_on_signal.hpp"

#include <utility>

namespace tideloom::support {

signals::Subscription stopOnSignal(std::stop_source source, std::function<void(int)> announce) {
  return signals::subscribe([source = std::move(source), announce = std::move(announce)](int sig) mutable {
    if (announce) announce(sig);
    source.request_stop();
  });
}

}  // namespace tideloom::support
