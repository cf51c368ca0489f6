// The Windows sides of the seams that a unit test can reach: the signal hub's console control
// events, and the terminal layer's console queries.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/signals.hpp"
#include "term/tty.hpp"
#include "term/wake_pipe.hpp"

namespace tideloom {
namespace {

using namespace std::chrono_literals;

// A console for the test process: the one it has, else a new one.
bool haveConsole() { return GetConsoleWindow() != nullptr || AllocConsole() != 0 || GetConsoleCP() != 0; }

TEST(ThreadedWindowsSignalsTest, CtrlCReachesTheSubscribersAsSigint) {
  if (!haveConsole()) GTEST_SKIP() << "no console to raise a control event in";
  std::mutex mutex;
  std::condition_variable changed;
  int got = 0;
  auto subscription = support::signals::subscribe([&](int sig) {
    std::lock_guard lock(mutex);
    got = sig;
    changed.notify_all();
  });
  // To every process on this console, this one too (wine knows no Ctrl+Break event here).
  ASSERT_NE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0), 0) << GetLastError();
  std::unique_lock lock(mutex);
  EXPECT_TRUE(changed.wait_for(lock, 30s, [&] { return got != 0; }));
  EXPECT_EQ(got, SIGINT);
}

TEST(WindowsTerminalTest, WakePipeIsAnEventThatDrainResets) {
  const term::WakePipe wake;
  ASSERT_TRUE(wake.ok());
  const auto event = reinterpret_cast<HANDLE>(wake.handle());
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  wake.notify();
  wake.notify();
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  wake.drain();
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(WindowsTerminalTest, ConsoleQueries) {
  // A console is a terminal whatever TERM says, unless TERM says it cannot place the cursor.
  EXPECT_TRUE(term::canAddressCursor(""));
  EXPECT_TRUE(term::canAddressCursor("xterm-256color"));
  EXPECT_FALSE(term::canAddressCursor("dumb"));
  // A file is no console: no size and no modes.
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(term::isTerminal(_fileno(file)));
  EXPECT_FALSE(term::windowSizeOf(_fileno(file)).has_value());
  EXPECT_FALSE(term::readModes(_fileno(file), _fileno(file)).has_value());
  std::fclose(file);
}

}  // namespace
}  // namespace tideloom
