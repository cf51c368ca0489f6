#pragma once
// Signal policy for whoever owns a stop: SIGINT and SIGTERM request it, through the signal hub.
#include <functional>
#include <stop_token>

#include "support/signals.hpp"

namespace tideloom::support {

// For as long as the subscription lives, each SIGINT or SIGTERM first calls `announce` (when
// given) with the signal, then requests a stop on `source`; both on the hub's watcher thread, so
// whatever `announce` writes comes before anything the stop sets off.
[[nodiscard]] signals::Subscription stopOnSignal(std::stop_source source, std::function<void(int)> announce = {});

}  // namespace tideloom::support
