#include "support/signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "support/live_tasks.hpp"

namespace tideloom::support::signals {

namespace {

constexpr int kWatchable[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT, SIGUSR1, SIGUSR2};
constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGHUP};

// Written by the handler, read by the watcher. Set once before any handler is installed; atomic
// so that a handler running on any thread sees it (lock-free atomics are signal-safe).
int pipeRead = -1;
std::atomic<int> pipeWrite{-1};

extern "C" void onSignal(int sig) {
  // Only async-signal-safe work here: one non-blocking write. A full pipe drops the signal,
  // which is fine: thousands are already waiting to be told.
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(sig);
  [[maybe_unused]] const auto written = write(pipeWrite.load(std::memory_order_acquire), &byte, 1);
  errno = savedErrno;
}

void setAction(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = handler == SIG_DFL ? 0 : SA_RESTART;
  sigaction(sig, &action, nullptr);
}

// --- fatal signals: everything here is read inside a signal handler ---

std::atomic<void (*)()> fatalCleanup{nullptr};
struct sigaction fatalPrevious[NSIG];

extern "C" void onFatal(int sig) {
  const int savedErrno = errno;
  if (void (*cleanup)() = fatalCleanup.load()) cleanup();
  // Back to the former action, then again: the default ends the process with this signal
  // (a fault re-raises itself when the handler returns to the faulting instruction).
  sigaction(sig, &fatalPrevious[sig], nullptr);
  raise(sig);
  errno = savedErrno;
}

using Callback = std::shared_ptr<const std::function<void(int)>>;

struct Subscriber {
  std::vector<int> signals;
  Callback callback;
};

class Hub {
 public:
  int add(std::vector<int> signals, std::function<void(int)> onSignal) {
    std::lock_guard lock(mutex_);
    if (!start()) return 0;
    const int id = ++lastId_;
    for (const int sig : signals) install(sig);
    subscribers_.emplace(
        id, Subscriber{std::move(signals), std::make_shared<const std::function<void(int)>>(std::move(onSignal))});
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
  bool start() {
    if (started_) return true;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;  // no hub: signals keep their default action
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    pipeRead = fds[0];
    pipeWrite.store(fds[1], std::memory_order_release);
    // Detached: it waits in read() for the life of the process and must never hold up its end.
    std::thread watcher = startThread([this] { watch(); });
    watcherId_ = watcher.get_id();
    watcher.detach();
    started_ = true;
    return true;
  }

  void install(int sig) {
    if (installed_.insert(sig).second) setAction(sig, onSignal);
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

  // What the signal would have done without us.
  void defaultAction(int sig) {
    if (sig == SIGWINCH || sig == SIGCONT) return;
    if (sig == SIGTSTP) {
      stopProcess();
      return;
    }
    setAction(sig, SIG_DFL);
    installed_.erase(sig);
    kill(getpid(), sig);
  }

  void deliver(int sig) {
    std::unique_lock lock(mutex_);
    std::vector<int> ids;
    for (const auto& [id, subscriber] : subscribers_) {
      const auto& s = subscriber.signals;
      if (std::find(s.begin(), s.end(), sig) != s.end()) ids.push_back(id);
    }
    if (ids.empty()) {
      defaultAction(sig);
      return;
    }
    for (const int id : ids) {
      const auto it = subscribers_.find(id);
      if (it == subscribers_.end()) continue;  // unsubscribed by an earlier callback
      Callback callback = it->second.callback;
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
  std::map<int, Subscriber> subscribers_;
  std::set<int> installed_;
  int lastId_ = 0;
  int running_ = 0;  // the subscriber being called, 0 when none
  bool started_ = false;
  std::thread::id watcherId_;
};

Hub& hub() {
  // Never destroyed: the watcher may still run while static destructors do.
  static Hub* const kInstance = new Hub;
  return *kInstance;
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

void stopProcess() {
  struct sigaction stop {};
  struct sigaction previous {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &previous);
  // Directed at this thread, so the stop happens before raise returns, and ends with SIGCONT.
  raise(SIGTSTP);
  sigaction(SIGTSTP, &previous, nullptr);
}

void onFatalSignal(void (*cleanup)()) {
  static std::once_flag installed;
  std::call_once(installed, [] {
    for (const int sig : kFatal) {
      struct sigaction current {};
      if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
      fatalPrevious[sig] = current;
      struct sigaction action {};
      action.sa_handler = onFatal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_ONSTACK;
      sigaction(sig, &action, nullptr);
    }
  });
  fatalCleanup.store(cleanup);  // after the former actions are kept: a handler loads it first
}

}  // namespace tideloom::support::signals
