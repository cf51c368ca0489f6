// The notify protocol through libsystemd, to a socket the test owns.
#include "service/systemd_notify.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "notify_listener.hpp"

namespace tideloom::service {
namespace {

using namespace std::chrono_literals;

// Sets (or, with nullptr, unsets) variables for one test.
class Environment {
 public:
  void set(const char* name, const char* value) {
    // The old value goes into a std::string before setenv runs, since getenv only lends a pointer
    // that the change may make invalid. An unset variable is kept as nullopt, distinct from an
    // empty one.
    saved_.emplace_back(name, std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt);
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~Environment() {
    // Goes backwards so that a name set twice ends with its oldest value, the one from before the
    // test.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      it->second ? setenv(it->first.c_str(), it->second->c_str(), 1) : unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string socketPath() {
  // The process id keeps test processes that run side by side off each other's socket. Within one
  // process the path is the same each time, so two listeners must not live at once.
  return (std::filesystem::temp_directory_path() / ("tideloom-notify-" + std::to_string(getpid()))).string();
}

TEST(SystemdNotifierTest, SpeaksToTheSocketSystemdNames) {
  testing::NotifyListener listener(socketPath());
  ASSERT_TRUE(listener.bound());
  Environment env;
  env.set("NOTIFY_SOCKET", listener.path().c_str());
  env.set("WATCHDOG_USEC", "500000");
  // A WATCHDOG_PID inherited from whatever runs the tests could name another process, and the
  // time-out below would then be 0.
  env.set("WATCHDOG_PID", nullptr);
  const SystemdNotifier notifier = SystemdNotifier::fromEnvironment();
  ASSERT_TRUE(notifier.active()) << notifier.problem();
  EXPECT_EQ(notifier.problem(), "");
  // WATCHDOG_USEC counts microseconds: 500000 of them are 500 ms.
  EXPECT_EQ(notifier.watchdogTimeout(), 500ms);
  notifier.send("READY=1\nSTATUS=0 jobs done");
  notifier.send("WATCHDOG=1");
  // Each send arrives as one message, in order, and the newline inside the first does not split
  // it.
  EXPECT_EQ(listener.next(5s), "READY=1\nSTATUS=0 jobs done");
  EXPECT_EQ(listener.next(5s), "WATCHDOG=1");
}

TEST(SystemdNotifierTest, QuietWithoutASocketAndNoWatchdogForAnotherProcess) {
  {
    Environment env;
    env.set("NOTIFY_SOCKET", nullptr);
    // Set on purpose: without a socket the time-out must be 0 even though the variable gives one.
    env.set("WATCHDOG_USEC", "500000");
    const SystemdNotifier notifier = SystemdNotifier::fromEnvironment();
    EXPECT_FALSE(notifier.active());
    EXPECT_EQ(notifier.watchdogTimeout(), 0us);
    notifier.send("READY=1");  // nothing to send to, nothing happens
  }
  testing::NotifyListener listener(socketPath());
  Environment env;
  env.set("NOTIFY_SOCKET", listener.path().c_str());
  env.set("WATCHDOG_USEC", "500000");
  env.set("WATCHDOG_PID", "1");  // the watchdog is some other process's
  const SystemdNotifier notifier = SystemdNotifier::fromEnvironment();
  EXPECT_TRUE(notifier.active());
  EXPECT_EQ(notifier.watchdogTimeout(), 0us);
}

}  // namespace
}  // namespace tideloom::service
