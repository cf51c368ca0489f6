#include "term/worker_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "support/live_tasks.hpp"

namespace tideloom::term {

struct WorkerPool::State {
  std::mutex mutex;
  std::condition_variable ready;
  std::condition_variable ended;
  std::deque<std::function<void()>> jobs;
  std::size_t size = 0;
  std::size_t threads = 0;
  std::size_t alive = 0;  // workers that have not returned yet
  std::size_t idle = 0;
  bool closed = false;
};

namespace {

void work(const std::shared_ptr<WorkerPool::State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    ++state->idle;
    state->ready.wait(lock, [&] { return state->closed || !state->jobs.empty(); });
    --state->idle;
    if (state->closed) {
      --state->alive;
      state->ended.notify_all();
      return;
    }
    std::function<void()> job = std::move(state->jobs.front());
    state->jobs.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {  // a failing job yields nothing; the worker goes on
    }
    job = nullptr;  // its captures die outside the lock
    lock.lock();
  }
}

}  // namespace

WorkerPool::WorkerPool(std::size_t size) : state_(std::make_shared<State>()) {
  state_->size = size > 0 ? size : 1;
  workers_.reserve(state_->size);  // so that keeping a started worker never fails
}

void WorkerPool::submit(std::function<void()> job) {
  std::lock_guard lock(state_->mutex);
  if (state_->closed || !job) return;
  state_->jobs.push_back(std::move(job));
  // Idle workers outnumbering the queue take it; otherwise one more, up to the size.
  if (state_->idle < state_->jobs.size() && state_->threads < state_->size) {
    try {
      workers_.push_back(support::startThread([state = state_] { work(state); }));
      ++state_->threads;
      ++state_->alive;
    } catch (const std::system_error&) {
      // No thread now: the job waits for a busy worker or the next submit.
    }
  }
  state_->ready.notify_one();
}

void WorkerPool::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    dropped.swap(state_->jobs);
  }
  state_->ready.notify_all();
}

bool WorkerPool::join(std::chrono::milliseconds bound) {
  close();
  std::vector<std::thread> workers;
  bool allEnded = false;
  {
    std::unique_lock lock(state_->mutex);
    allEnded = state_->ended.wait_for(lock, bound, [this] { return state_->alive == 0; });
    workers.swap(workers_);
  }
  for (std::thread& worker : workers) {
    if (allEnded) {
      worker.join();
    } else {
      worker.detach();
    }
  }
  return allEnded;
}

WorkerPool::~WorkerPool() {
  close();
  std::lock_guard lock(state_->mutex);
  for (std::thread& worker : workers_) worker.detach();
}

std::size_t WorkerPool::threads() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

}  // namespace tideloom::term
