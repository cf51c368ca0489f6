#pragma once
// The signal hub: SIGINT and SIGTERM reach every subscriber. The hub starts on the first
// subscription: it installs handlers that only write to a self-pipe and one watcher thread that
// reads the pipe and calls the subscribers (on the watcher thread, in the order they subscribed).
// A signal that finds no subscriber ends the process as the default action would. Before the
// first subscription nothing changes: Ctrl+C ends a one-shot command at once.
// A callback may drop its own Subscription; an exception it throws is dropped.
#include <functional>

namespace tideloom::support::signals {

class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(int id) : id_(id) {}
  Subscription(Subscription&& other) noexcept : id_(other.id_) { other.id_ = 0; }
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription();  // unsubscribes; after it returns the callback is not running and never runs

 private:
  int id_ = 0;
};

// `onSignal` gets the signal number. Keep it short: it runs on the watcher thread.
[[nodiscard]] Subscription subscribe(std::function<void(int)> onSignal);

}  // namespace tideloom::support::signals
