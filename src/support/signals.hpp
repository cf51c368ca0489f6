#pragma once
// The signal hub. Asynchronous signals reach every subscriber of that signal: the hub starts on
// the first subscription, installs handlers that only write the signal's number to a self-pipe,
// and starts one watcher thread that reads the pipe and calls the subscribers (on the watcher
// thread, in the order they subscribed). A handler is installed for a signal only once someone
// subscribes to it; before that nothing changes, so Ctrl+C ends a one-shot command at once.
// A signal that finds no subscriber takes its default action (SIGINT, SIGTERM and SIGHUP end
// the process, SIGTSTP stops it, SIGWINCH and SIGCONT are ignored).
// A callback may drop its own Subscription; an exception it throws is dropped.
//
// Fatal signals are another matter: a crash or a hang-up cannot wait for a thread. See
// onFatalSignal.
#include <functional>
#include <initializer_list>
#include <vector>

#include "support/signal_numbers.hpp"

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

// SIGINT and SIGTERM. `onSignal` gets the signal number. Keep it short: it runs on the watcher
// thread.
[[nodiscard]] Subscription subscribe(std::function<void(int)> onSignal);
// Only the listed signals (any of SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT, SIGUSR1,
// SIGUSR2; not SIGHUP in a process that gave it to onFatalSignal).
[[nodiscard]] Subscription subscribe(std::initializer_list<int> signals, std::function<void(int)> onSignal);

// Stops the process as SIGTSTP's default action does, so the shell reports a stopped job;
// returns once the process is continued. A subscription to SIGTSTP stays in place.
void stopProcess();

// On SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT or SIGHUP, runs `cleanup` in the signal
// handler and then hands the signal back to the action it had before (the default, so the exit
// status and a core dump stay true, or a sanitizer's report). `cleanup` must be async-signal-
// safe. A signal ignored at the first call (nohup) stays ignored. One cleanup per process; a
// later call replaces it.
void onFatalSignal(void (*cleanup)());

}  // namespace tideloom::support::signals
