// The signal hub on Windows: the console's control events stand for the signals. Ctrl+C and
// Ctrl+Break are SIGINT; closing the console window, logging off and shutting down are SIGTERM.
// The system calls the control handler on a thread of its own, so the handler calls the
// subscribers itself; there is no self-pipe and no watcher thread. The other signals are never
// raised here, and there is no job control (stopProcess returns at once).
#include "support/signals.hpp"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <vector>

#include "support/signal_numbers.hpp"
#include "support/signal_subscribers.hpp"

namespace tideloom::support::signals {

namespace {

constexpr int kFatal[] = {SIGSEGV, SIGFPE, SIGILL, SIGABRT};
// After a close, log-off or shut-down event the system ends the process as soon as the handler
// returns (and in any case some seconds later): the handler waits this long for the program's
// own orderly end, which ends the process before the wait does.
constexpr DWORD kCloseGraceMs = 10'000;

std::mutex handlerMutex;
bool handlerInstalled = false;

BOOL WINAPI onControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return subscribers().deliver(SIGINT) ? TRUE : FALSE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (!subscribers().deliver(SIGTERM)) return FALSE;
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

bool watch(const std::vector<int>&) {
  // One handler stands for every signal: the console's events are SIGINT and SIGTERM.
  std::lock_guard lock(handlerMutex);
  if (!handlerInstalled) handlerInstalled = SetConsoleCtrlHandler(onControlEvent, TRUE) != 0;
  return handlerInstalled;  // no hub: the default stays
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
