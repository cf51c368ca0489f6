#pragma once
// The workers that run a program's commands: at most `size` threads, each started when work
// arrives and every existing worker is busy, and kept until the pool closes, so an idle
// program starts no threads at all. Jobs run in the order they were submitted and are never
// dropped while the pool is open: when no thread can be started, a job waits for a worker
// that is busy, or for the next submit to try again.
//
// Closing drops the jobs not yet started and lets each worker end after its current job,
// without waiting for it. The owner then joins the workers with a bound: a job may wait on the
// network for minutes, and the process ends without a worker still busy then.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace tideloom::term {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t size);
  ~WorkerPool();  // closes; workers not joined by then are left to end on their own
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> job);
  void close();
  // Closes, then waits up to `bound` for every worker to end and joins them; false when one is
  // still busy then (it is left to end on its own).
  bool join(std::chrono::milliseconds bound);
  // Threads started so far (they never end before close()).
  std::size_t threads() const;

  struct State;  // shared with the workers, which outlive the pool

 private:
  std::shared_ptr<State> state_;
  std::vector<std::thread> workers_;  // guarded by the state's mutex
};

}  // namespace tideloom::term
