#include "support/signal_subscribers.hpp"

#include <algorithm>
#include <iterator>

#include "support/signals.hpp"

namespace tideloom::support::signals {
namespace {

constexpr int kWatchable[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT, SIGUSR1, SIGUSR2};

}  // namespace

int Subscribers::add(std::vector<int> signals, std::function<void(int)> onSignal) {
  std::lock_guard lock(mutex_);
  const int id = ++lastId_;
  subscribers_.emplace(
      id, Subscriber{std::move(signals), std::make_shared<const std::function<void(int)>>(std::move(onSignal))});
  return id;
}

void Subscribers::remove(int id) {
  std::unique_lock lock(mutex_);
  subscribers_.erase(id);
  // A callback that unsubscribes itself must not wait for itself.
  if (std::this_thread::get_id() == deliveringThread_) return;
  idle_.wait(lock, [&] { return running_ != id; });
}

bool Subscribers::deliver(int sig) {
  std::unique_lock lock(mutex_);
  std::vector<int> ids;
  for (const auto& [id, subscriber] : subscribers_) {
    const auto& s = subscriber.signals;
    if (std::find(s.begin(), s.end(), sig) != s.end()) ids.push_back(id);
  }
  if (ids.empty()) return false;
  // One signal at a time, where the platform calls from more than one thread.
  idle_.wait(lock, [&] { return running_ == 0; });
  for (const int id : ids) {
    const auto it = subscribers_.find(id);
    if (it == subscribers_.end()) continue;  // unsubscribed by an earlier callback
    Callback callback = it->second.callback;
    running_ = id;
    deliveringThread_ = std::this_thread::get_id();
    lock.unlock();
    try {
      (*callback)(sig);
    } catch (...) {
      // A subscriber's failure must not end the delivery or reach other subscribers.
    }
    callback.reset();  // its captures die here, before remove() may return
    lock.lock();
    running_ = 0;
    deliveringThread_ = {};
    idle_.notify_all();
  }
  return true;
}

Subscribers& subscribers() {
  static Subscribers* const kInstance = new Subscribers;
  return *kInstance;
}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    if (id_ != 0) subscribers().remove(id_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

Subscription::~Subscription() {
  if (id_ != 0) subscribers().remove(id_);
}

Subscription subscribe(std::function<void(int)> onSignal) { return subscribe({SIGINT, SIGTERM}, std::move(onSignal)); }

Subscription subscribe(std::initializer_list<int> signals, std::function<void(int)> onSignal) {
  std::vector<int> wanted;
  for (const int sig : signals) {
    if (std::find(std::begin(kWatchable), std::end(kWatchable), sig) != std::end(kWatchable)) wanted.push_back(sig);
  }
  // Listed before its signals are caught, so that none caught for it finds it missing.
  const int id = subscribers().add(wanted, std::move(onSignal));
  if (!watch(wanted)) {
    subscribers().remove(id);
    return Subscription();
  }
  return Subscription(id);
}

}  // namespace tideloom::support::signals
