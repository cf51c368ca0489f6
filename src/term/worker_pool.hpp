#pragma once
// The workers that run a program's commands: at most `size` threads, each started when work
// arrives and every existing worker is busy, and kept until the pool closes, so an idle
// program starts no threads at all. Jobs run in the order they were submitted and are never
// dropped while the pool is open: when no thread can be started, a job waits for a worker
// that is busy, or for the next submit to try again.
//
// Closing drops the jobs not yet started and lets each worker end after its current job,
// without waiting for it: a job may wait on the network for minutes, and the process ends
// without it.
#include <cstddef>
#include <functional>
#include <memory>

namespace tideloom::term {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t size);
  ~WorkerPool() { close(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> job);
  void close();
  // Threads started so far (they never end before close()).
  std::size_t threads() const;

  struct State;  // shared with the workers, which outlive the pool

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tideloom::term
