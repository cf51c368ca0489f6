#pragma once
// The one queue between the UI loop and every other thread. It is held by shared_ptr by the
// program, its handles and every running task, so a task that outlives the program still has
// a queue to put into (the message is dropped: the mailbox is closed).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "term/wake_pipe.hpp"

namespace tideloom::term::detail {

// Events from signal handlers, kept as flags: a burst of one kind is one event.
inline constexpr unsigned kInterrupt = 1;  // SIGINT, SIGTERM: the loop ends; sticky
inline constexpr unsigned kResize = 2;     // SIGWINCH
inline constexpr unsigned kStop = 4;       // SIGTSTP from outside
inline constexpr unsigned kContinue = 8;   // SIGCONT

template <class Msg>
class Mailbox {
 public:
  bool ready() const { return wake_.ok(); }
  const WakePipe& wake() const { return wake_; }

  // Queues `msg` and wakes the loop. With `wait`, returns only once the loop has taken it or the
  // mailbox has closed. The loop itself never waits for its own posts.
  void put(Msg msg, bool wait) {
    std::unique_lock lock(mutex_);
    if (closed_) return;
    const std::uint64_t ticket = ++lastTicket_;
    queue_.emplace_back(ticket, std::move(msg));
    wake_.notify();
    if (!wait || std::this_thread::get_id() == loopThread_) return;
    taken_.wait(lock, [&] { return closed_ || takenUpTo_ >= ticket; });
  }

  std::optional<Msg> take() {
    std::lock_guard lock(mutex_);
    if (closed_ || queue_.empty()) return std::nullopt;
    std::optional<Msg> msg(std::move(queue_.front().second));
    takenUpTo_ = queue_.front().first;
    queue_.pop_front();
    taken_.notify_all();
    return msg;
  }

  void setLoopThread(std::thread::id id) {
    std::lock_guard lock(mutex_);
    loopThread_ = id;
  }

  void setFlags(unsigned flags) {
    std::lock_guard lock(mutex_);
    flags_ |= flags;
    wake_.notify();
  }
  // The flags raised since the last call; kInterrupt stays set once raised.
  unsigned takeFlags() {
    std::lock_guard lock(mutex_);
    const unsigned flags = flags_;
    flags_ &= kInterrupt;
    return flags;
  }
  bool interrupted() const {
    std::lock_guard lock(mutex_);
    return (flags_ & kInterrupt) != 0;
  }

  // The loop has ended: waiting posters return, later posts and task results are dropped.
  void close() {
    std::deque<std::pair<std::uint64_t, Msg>> dropped;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      dropped.swap(queue_);
      taken_.notify_all();
    }
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable taken_;
  std::deque<std::pair<std::uint64_t, Msg>> queue_;
  std::uint64_t lastTicket_ = 0;
  std::uint64_t takenUpTo_ = 0;
  unsigned flags_ = 0;
  bool closed_ = false;
  std::thread::id loopThread_;
  WakePipe wake_;
};

}  // namespace tideloom::term::detail
