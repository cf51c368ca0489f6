#include "support/signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <vector>

#include "support/live_tasks.hpp"
#include "support/signal_subscribers.hpp"
#include "support/unique_fd.hpp"

namespace tideloom::support::signals {

namespace {

constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGHUP};

// The self-pipe's write end, for the handler. Set once before any handler is installed; atomic
// so that a handler running on any thread sees it (lock-free atomics are signal-safe).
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

// Starts the watcher and installs the handlers; the delivery itself is Subscribers'.
class Hub {
 public:
  bool watch(const std::vector<int>& signals) {
    std::lock_guard lock(mutex_);
    if (!start()) return false;
    for (const int sig : signals) {
      if (installed_.insert(sig).second) setAction(sig, onSignal);
    }
    return true;
  }

 private:
  bool start() {
    if (started_) return true;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;  // no hub: signals keep their default action
    readEnd_.reset(fds[0]);
    writeEnd_.reset(fds[1]);
    fcntl(writeEnd_.get(), F_SETFL, O_NONBLOCK);
    pipeWrite.store(writeEnd_.get(), std::memory_order_release);
    // Detached: it waits in read() for the life of the process and must never hold up its end.
    startThread([this] { run(); }).detach();
    started_ = true;
    return true;
  }

  void run() {
    for (;;) {
      unsigned char byte = 0;
      const auto got = read(readEnd_.get(), &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got != 1) return;
      if (!subscribers().deliver(byte)) defaultAction(byte);
    }
  }

  // What the signal would have done without us.
  void defaultAction(int sig) {
    if (sig == SIGWINCH || sig == SIGCONT) return;
    if (sig == SIGTSTP) {
      stopProcess();
      return;
    }
    {
      std::lock_guard lock(mutex_);
      setAction(sig, SIG_DFL);
      installed_.erase(sig);
    }
    kill(getpid(), sig);
  }

  std::mutex mutex_;
  std::set<int> installed_;
  bool started_ = false;
  // The self-pipe, open for the life of the process: the handler writes to it at any time.
  UniqueFd readEnd_;
  UniqueFd writeEnd_;
};

Hub& hub() {
  // Never destroyed: the watcher may still run while static destructors do.
  static Hub* const kInstance = new Hub;
  return *kInstance;
}

}  // namespace

bool watch(const std::vector<int>& signals) { return hub().watch(signals); }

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
