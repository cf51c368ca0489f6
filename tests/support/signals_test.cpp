#include "support/signals.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/self_command.hpp"

extern char** environ;

namespace tideloom::support::signals {
namespace {

using namespace std::chrono_literals;
using tideloom::testing::selfCommand;
constexpr auto kPatience = 20s;

// Records the signals one subscriber receives.
class Listener {
 public:
  std::function<void(int)> callback() {
    return [this](int sig) {
      std::lock_guard lock(mutex_);
      got_.push_back(sig);
      changed_.notify_all();
    };
  }

  bool waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return got_.size() >= count; });
  }

  std::vector<int> got() {
    std::lock_guard lock(mutex_);
    return got_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> got_;
};

TEST(ThreadedSignalHubTest, EverySubscriberHearsEachSignal) {
  Listener first;
  Listener second;
  auto a = std::make_unique<Subscription>(subscribe(first.callback()));
  const Subscription b = subscribe(second.callback());

  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  ASSERT_TRUE(first.waitFor(1));
  ASSERT_TRUE(second.waitFor(1));
  ASSERT_EQ(kill(getpid(), SIGINT), 0);
  ASSERT_TRUE(first.waitFor(2));
  ASSERT_TRUE(second.waitFor(2));
  EXPECT_EQ(first.got(), (std::vector<int>{SIGTERM, SIGINT}));
  EXPECT_EQ(second.got(), (std::vector<int>{SIGTERM, SIGINT}));

  a.reset();  // unsubscribed: the next signal reaches only the other one
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  ASSERT_TRUE(second.waitFor(3));
  EXPECT_EQ(first.got().size(), 2u);
}

TEST(ThreadedSignalHubTest, SubscribersHearOnlyTheirSignals) {
  Listener stops;    // SIGINT and SIGTERM, as before
  Listener resizes;  // SIGWINCH and SIGUSR1 only
  const Subscription a = subscribe(stops.callback());
  const Subscription b = subscribe({SIGWINCH, SIGUSR1}, resizes.callback());

  ASSERT_EQ(kill(getpid(), SIGWINCH), 0);
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  ASSERT_EQ(kill(getpid(), SIGUSR1), 0);
  ASSERT_TRUE(resizes.waitFor(2));
  ASSERT_TRUE(stops.waitFor(1));
  EXPECT_EQ(stops.got(), std::vector<int>{SIGTERM});
  std::vector<int> got = resizes.got();
  std::sort(got.begin(), got.end());  // pending signals are delivered by number, not in order sent
  EXPECT_EQ(got, (std::vector<int>{SIGUSR1, SIGWINCH}));
}

// Without a subscriber, a signal whose default is to be ignored is ignored: the process lives.
TEST(ThreadedSignalHubTest, UnheardResizeIsIgnored) {
  {
    const Subscription gone = subscribe({SIGWINCH, SIGCONT}, [](int) {});
  }
  Listener listener;
  const Subscription keep = subscribe({SIGUSR2}, listener.callback());
  ASSERT_EQ(kill(getpid(), SIGWINCH), 0);
  ASSERT_EQ(kill(getpid(), SIGCONT), 0);
  ASSERT_EQ(kill(getpid(), SIGUSR2), 0);  // delivered after the two above: they did no harm
  ASSERT_TRUE(listener.waitFor(1));
}

TEST(ThreadedSignalHubTest, MovedSubscriptionStaysSubscribed) {
  Listener listener;
  Subscription outer;
  {
    Subscription inner = subscribe(listener.callback());
    outer = std::move(inner);
  }
  ASSERT_EQ(kill(getpid(), SIGINT), 0);
  ASSERT_TRUE(listener.waitFor(1));
}

TEST(ThreadedSignalHubTest, UnsubscribeWaitsForARunningCallback) {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool release = false;
  std::atomic<bool> finished{false};
  auto subscription = std::make_unique<Subscription>(subscribe([&](int) {
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    finished = true;  // still inside the callback
  }));

  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kPatience, [&] { return entered; }));
  }
  std::atomic<bool> unsubscribed{false};
  std::thread unsubscriber([&] {
    subscription.reset();
    unsubscribed = true;
  });
  std::this_thread::sleep_for(100ms);  // the unsubscriber is now blocked, or about to be
  EXPECT_FALSE(unsubscribed);
  {
    std::lock_guard lock(mutex);
    release = true;
    changed.notify_all();
  }
  unsubscriber.join();
  EXPECT_TRUE(unsubscribed);
  EXPECT_TRUE(finished) << "unsubscribing returned while the callback was still running";
}

TEST(ThreadedSignalHubTest, CallbackMayUnsubscribeItself) {
  Listener keeper;  // keeps a subscriber around, so no signal finds the hub empty
  const Subscription keep = subscribe(keeper.callback());

  std::atomic<int> calls{0};
  auto self = std::make_shared<std::unique_ptr<Subscription>>();
  *self = std::make_unique<Subscription>(subscribe([&calls, self](int) {
    ++calls;
    self->reset();
  }));
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  ASSERT_TRUE(keeper.waitFor(1));
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  ASSERT_TRUE(keeper.waitFor(2));
  EXPECT_EQ(calls, 1);
}

TEST(ThreadedSignalHubTest, ThrowingCallbackDoesNotStopOthers) {
  Listener listener;
  const Subscription thrower = subscribe([](int) { throw std::runtime_error("boom"); });
  const Subscription other = subscribe(listener.callback());
  ASSERT_EQ(kill(getpid(), SIGINT), 0);
  ASSERT_TRUE(listener.waitFor(1));
  ASSERT_EQ(kill(getpid(), SIGINT), 0);
  ASSERT_TRUE(listener.waitFor(2));
}

// A signal that finds the hub without subscribers ends the process as the default action does.
// Checked in a fresh copy of this test program, started with a filter on the child test below.
TEST(ThreadedSignalHubTest, SignalWithoutSubscriberEndsTheProcess) {
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    const std::string signalArg = "TIDELOOM_SIGNAL_CHILD=" + std::to_string(sig);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back(signalArg);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = selfCommand();
    const std::string filter = "--gtest_filter=SignalHubChild.RaiseWithoutSubscriber";
    args.push_back(filter);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), sig);
  }
}

TEST(SignalHubChild, RaiseWithoutSubscriber) {
  const char* sigText = std::getenv("TIDELOOM_SIGNAL_CHILD");
  if (sigText == nullptr) GTEST_SKIP() << "runs only as the child of SignalWithoutSubscriberEndsTheProcess";
  const int sig = std::atoi(sigText);
  {
    const Subscription started = subscribe([](int) {});
  }  // the hub runs, with nobody subscribed
  kill(getpid(), sig);
  std::this_thread::sleep_for(kPatience);
  // Still alive: the parent sees a normal exit and fails.
}

}  // namespace
}  // namespace tideloom::support::signals
