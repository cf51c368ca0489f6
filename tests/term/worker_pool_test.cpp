// The program's workers as their owner ends them: joined when their jobs end within the bound,
// left to end on their own when one is still busy.
#include "term/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace tideloom::term {
namespace {

using namespace std::chrono_literals;

TEST(ThreadedWorkerPoolTest, JoinWaitsForTheJobsInProgress) {
  WorkerPool pool(2);
  auto finished = std::make_shared<std::atomic<int>>(0);
  std::promise<void> running;
  pool.submit([finished, &running] {
    running.set_value();
    std::this_thread::sleep_for(50ms);  // a job still busy when the pool closes
    ++*finished;
  });
  running.get_future().wait();
  EXPECT_TRUE(pool.join(30s));
  EXPECT_EQ(finished->load(), 1) << "joined only after its job ended";
  pool.submit([finished] { ++*finished; });  // a closed pool takes nothing
  EXPECT_EQ(pool.threads(), 1u);
}

TEST(ThreadedWorkerPoolTest, JoinGivesUpOnAJobPastItsBound) {
  auto release = std::make_shared<std::promise<void>>();
  auto released = std::make_shared<std::shared_future<void>>(release->get_future().share());
  std::promise<void> running;
  {
    WorkerPool pool(1);
    pool.submit([released, &running] {
      running.set_value();
      released->wait();
    });
    running.get_future().wait();
    EXPECT_FALSE(pool.join(20ms));
  }
  release->set_value();  // the worker, left on its own, ends now
}

}  // namespace
}  // namespace tideloom::term
