#pragma once
// The program's own count of its live tasks: the threads of execution it started that have not
// ended, its main one included. Kept by the program itself, so it needs no /proc: every thread
// the program starts goes through startThread (or holds a TaskScope while it runs).
#include <functional>
#include <thread>
#include <utility>

namespace tideloom::support {

// Counts the calling thread as a live task until the scope ends.
class TaskScope {
 public:
  TaskScope();
  ~TaskScope();
  TaskScope(const TaskScope&) = delete;
  TaskScope& operator=(const TaskScope&) = delete;
};

// 1 for the main thread, plus every live TaskScope.
int liveTasks();

// A std::thread whose body counts as a live task while it runs.
template <class F, class... Args>
std::thread startThread(F&& f, Args&&... args) {
  return std::thread([fn = std::forward<F>(f), ... args = std::forward<Args>(args)]() mutable {
    TaskScope scope;
    std::invoke(std::move(fn), std::move(args)...);
  });
}

}  // namespace tideloom::support
