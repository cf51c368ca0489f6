#include "support/signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/live_tasks.hpp"

namespace tideloom::support::signals {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

// Written by the handler, read by the watcher. Set once before any handler is installed.
int pipeRead = -1;
int pipeWrite = -1;

extern "C" void onSignal(int sig) {
  // Only async-signal-safe work here: one non-blocking write. A full pipe drops the signal,
  // which is fine: thousands are already waiting to be told.
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(sig);
  [[maybe_unused]] const auto written = write(pipeWrite, &byte, 1);
  errno = savedErrno;
}

using Callback = std::shared_ptr<const std::function<void(int)>>;

class Hub {
 public:
  int add(std::function<void(int)> onSignal) {
    std::lock_guard lock(mutex_);
    start();
    const int id = ++lastId_;
    subscribers_.emplace(id, std::make_shared<const std::function<void(int)>>(std::move(onSignal)));
    return id;
  }

  void remove(int id) {
    std::unique_lock lock(mutex_);
    subscribers_.erase(id);
    // A callback that unsubscribes itself must not wait for itself.
    if (std::this_thread::get_id() == watcherId_) return;
    idle_.wait(lock, [&] { return running_ != id; });
  }

 private:
  void start() {
    if (!started_) {
      int fds[2];
      if (pipe2(fds, O_CLOEXEC) != 0) return;  // no hub: signals keep their default action
      fcntl(fds[1], F_SETFL, O_NONBLOCK);
      pipeRead = fds[0];
      pipeWrite = fds[1];
      // Detached: it waits in read() for the life of the process and must never hold up its end.
      std::thread watcher = startThread([this] { watch(); });
      watcherId_ = watcher.get_id();
      watcher.detach();
      started_ = true;
    }
    if (!handlersInstalled_) {
      struct sigaction action {};
      action.sa_handler = onSignal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      for (const int sig : kSignals) sigaction(sig, &action, nullptr);
      handlersInstalled_ = true;
    }
  }

  void watch() {
    for (;;) {
      unsigned char byte = 0;
      const auto got = read(pipeRead, &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got != 1) return;
      deliver(byte);
    }
  }

  void deliver(int sig) {
    std::unique_lock lock(mutex_);
    if (subscribers_.empty()) {
      // Nobody listens: end the process as if no handler had been installed.
      struct sigaction action {};
      action.sa_handler = SIG_DFL;
      sigemptyset(&action.sa_mask);
      for (const int s : kSignals) sigaction(s, &action, nullptr);
      handlersInstalled_ = false;
      kill(getpid(), sig);
      return;
    }
    std::vector<int> ids;
    for (const auto& entry : subscribers_) ids.push_back(entry.first);
    for (const int id : ids) {
      const auto it = subscribers_.find(id);
      if (it == subscribers_.end()) continue;  // unsubscribed by an earlier callback
      Callback callback = it->second;
      running_ = id;
      lock.unlock();
      try {
        (*callback)(sig);
      } catch (...) {
        // A subscriber's failure must not end the watcher or reach other subscribers.
      }
      callback.reset();  // its captures die here, before remove() may return
      lock.lock();
      running_ = 0;
      idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  std::map<int, Callback> subscribers_;
  int lastId_ = 0;
  int running_ = 0;  // the subscriber being called, 0 when none
  bool started_ = false;
  bool handlersInstalled_ = false;
  std::thread::id watcherId_;
};

Hub& hub() {
  // Never destroyed: the watcher may still run while static destructors do.
  static Hub* const instance = new Hub;
  return *instance;
}

}  // namespace

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    if (id_ != 0) hub().remove(id_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

Subscription::~Subscription() {
  if (id_ != 0) hub().remove(id_);
}

Subscription subscribe(std::function<void(int)> onSignal) { return Subscription(hub().add(std::move(onSignal))); }

}  // namespace tideloom::support::signals
