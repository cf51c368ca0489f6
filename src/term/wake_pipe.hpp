#pragma once
// Lets any thread wake the UI loop while it waits for input (screen_*.cpp): a self-pipe that
// poll() watches on POSIX, an event that WaitForMultipleObjects watches on Windows.
#include <cstdint>

namespace tideloom::term {

class WakePipe {
 public:
  WakePipe();
  ~WakePipe();
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;

  bool ok() const { return read_ != kNone; }
  // What the wait watches: the pipe's read end, or the event's handle.
  std::intptr_t handle() const { return read_; }
  void notify() const;  // never blocks; a wake-up already pending is enough
  void drain() const;   // takes back every wake-up so far

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t read_ = kNone;
  std::intptr_t write_ = kNone;
};

}  // namespace tideloom::term
