// The signal hub on Windows: the console's control events stand for the signals. Ctrl+C and
// Ctrl+Break are SIGINT; closing the console window, logging off and shutting down are SIGTERM.
// The system calls the control handler on a thread of its own, so the handler calls the
// subscribers itself; there is no self-pipe and no watcher thread. The other signals are never
// raised here, and there is no job control (stopProcess returns at once).
#include "support/signals.hpp"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/signal_numbers.hpp"

namespace tideloom::support::signals {

namespace {

constexpr int kWatchable[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT, SIGUSR1, SIGUSR2};
constexpr int kFatal[] = {SIGSEGV, SIGFPE, SIGILL, SIGABRT};
// After a close, log-off or shut-down event the system ends the process as soon as the handler
// returns (and in any case some seconds later): the handler waits this long for the program's
// own orderly end, which ends the process before the wait does.
constexpr DWORD kCloseGraceMs = 10'000;

using Callback = std::shared_ptr<const std::function<void(int)>>;

struct Subscriber {
  std::vector<int> signals;
  Callback callback;
};

BOOL WINAPI onControlEvent(DWORD event);

class Hub {
 public:
  int add(std::vector<int> signals, std::function<void(int)> onSignal) {
    std::lock_guard lock(mutex_);
    if (!installed_) {
      if (SetConsoleCtrlHandler(onControlEvent, TRUE) == 0) return 0;  // no hub: the default stays
      installed_ = true;
    }
    const int id = ++lastId_;
    subscribers_.emplace(
        id, Subscriber{std::move(signals), std::make_shared<const std::function<void(int)>>(std::move(onSignal))});
    return id;
  }

  void remove(int id) {
    std::unique_lock lock(mutex_);
    subscribers_.erase(id);
    // A callback that unsubscribes itself must not wait for itself.
    if (std::this_thread::get_id() == deliveringThread_) return;
    idle_.wait(lock, [&] { return running_ != id; });
  }

  // True when a subscriber took the signal; false leaves the event to the system's default.
  bool deliver(int sig) {
    std::unique_lock lock(mutex_);
    std::vector<int> ids;
    for (const auto& [id, subscriber] : subscribers_) {
      const auto& s = subscriber.signals;
      if (std::find(s.begin(), s.end(), sig) != s.end()) ids.push_back(id);
    }
    if (ids.empty()) return false;
    // One event at a time, in the order they came, as the POSIX watcher thread delivers them.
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
        // A subscriber's failure must not reach the system or other subscribers.
      }
      callback.reset();  // its captures die here, before remove() may return
      lock.lock();
      running_ = 0;
      deliveringThread_ = {};
      idle_.notify_all();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::map<int, Subscriber> subscribers_;
  int lastId_ = 0;
  int running_ = 0;  // the subscriber being called, 0 when none
  bool installed_ = false;
  std::thread::id deliveringThread_;
};

Hub& hub() {
  // Never destroyed: a control event may arrive while static destructors run.
  static Hub* const kInstance = new Hub;
  return *kInstance;
}

BOOL WINAPI onControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return hub().deliver(SIGINT) ? TRUE : FALSE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (!hub().deliver(SIGTERM)) return FALSE;
      Sleep(kCloseGraceMs);
      return TRUE;
    default:
      return FALSE;
  }
}

// --- fatal signals: everything here is read inside a signal handler ---

std::atomic<void (*)()> fatalCleanup{nullptr};

extern "C" void onFatal(int sig) {
  if (void (*cleanup)() = fatalCleanup.load()) cleanup();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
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

Subscription subscribe(std::function<void(int)> onSignal) { return subscribe({SIGINT, SIGTERM}, std::move(onSignal)); }

Subscription subscribe(std::initializer_list<int> signals, std::function<void(int)> onSignal) {
  std::vector<int> wanted;
  for (const int sig : signals) {
    if (std::find(std::begin(kWatchable), std::end(kWatchable), sig) != std::end(kWatchable)) {
      wanted.push_back(sig);
    }
  }
  return Subscription(hub().add(std::move(wanted), std::move(onSignal)));
}

void stopProcess() {}

void onFatalSignal(void (*cleanup)()) {
  static std::once_flag installed;
  std::call_once(installed, [] {
    for (const int sig : kFatal) {
      if (std::signal(sig, onFatal) == SIG_IGN) std::signal(sig, SIG_IGN);
    }
  });
  fatalCleanup.store(cleanup);
}

}  // namespace tideloom::support::signals
