#pragma once
// The signal hub's side that every platform shares (signals_posix.cpp, signals_windows.cpp): who
// listens to which signal, and the calling of them, one signal at a time in the order they came,
// so that unsubscribing waits for a callback that is running and a callback may unsubscribe
// itself. How a signal reaches deliver() is the platform's.
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tideloom::support::signals {

class Subscribers {
 public:
  int add(std::vector<int> signals, std::function<void(int)> onSignal);
  // After it returns the callback is not running and never runs.
  void remove(int id);
  // Calls every subscriber of `sig` on this thread, in the order they subscribed; false when none
  // listens to it.
  bool deliver(int sig);

 private:
  using Callback = std::shared_ptr<const std::function<void(int)>>;
  struct Subscriber {
    std::vector<int> signals;
    Callback callback;
  };

  std::mutex mutex_;
  std::condition_variable idle_;
  std::map<int, Subscriber> subscribers_;
  int lastId_ = 0;
  int running_ = 0;  // the subscriber being called, 0 when none
  std::thread::id deliveringThread_;
};

// The one list of the process. Never destroyed: a signal may arrive while static destructors run.
Subscribers& subscribers();

// The platform's half: from now on `signals` reach subscribers().deliver (the first call starts
// the hub). False when the hub cannot start; the signals then keep their default action.
bool watch(const std::vector<int>& signals);

}  // namespace tideloom::support::signals
