// The log's writer on Windows, whose writes only block: a pipe that nobody reads holds a write
// until the log breaks it off, and a stop still ends within its bound.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "service/log.hpp"
#include "service/log_output.hpp"

namespace tideloom::service {
namespace {

using namespace std::chrono_literals;

// An anonymous pipe with a one-page buffer; the write end as a C runtime descriptor.
class UnreadPipe {
 public:
  UnreadPipe() {
    HANDLE write = nullptr;
    if (CreatePipe(&read_, &write, nullptr, 4096) != 0) fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(write), 0);
  }
  ~UnreadPipe() {
    if (fd_ >= 0) _close(fd_);
    if (read_ != nullptr) CloseHandle(read_);
  }
  UnreadPipe(const UnreadPipe&) = delete;
  UnreadPipe& operator=(const UnreadPipe&) = delete;

  int fd() const { return fd_; }
  // Everything the pipe holds, without waiting.
  std::string drain() const {
    std::string got;
    DWORD waiting = 0;
    while (PeekNamedPipe(read_, nullptr, 0, nullptr, &waiting, nullptr) != 0 && waiting > 0) {
      std::string part(waiting, '\0');
      DWORD n = 0;
      if (ReadFile(read_, part.data(), waiting, &n, nullptr) == 0) break;
      got.append(part, 0, n);
    }
    return got;
  }

 private:
  HANDLE read_ = nullptr;
  int fd_ = -1;
};

// Runs `body` on a thread of its own and waits for it up to `limit`. A body still running then
// would hang the test program on its end: the failure is said and the program ends.
template <typename Body>
void withinBound(std::chrono::seconds limit, const char* what, Body body) {
  std::atomic<bool> done{false};
  std::thread runner([&] {
    body();
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  if (!done) {
    std::fprintf(stderr, "FAILED: %s did not end within %lld s\n", what, static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(1);
  }
  runner.join();
}

TEST(ThreadedWindowsLogTest, ACancelBreaksOffAWriteThatWaitsForItsReader) {
  const UnreadPipe pipe;
  ASSERT_GE(pipe.fd(), 0);
  std::atomic<const WriteCanceller*> canceller{nullptr};
  std::atomic<bool> returned{false};
  long result = 0;
  const std::string bytes(64 * 1024, 'x');  // more than the pipe takes: the write waits
  std::thread writer([&] {
    const WriteCanceller own;
    canceller = &own;
    result = writeSome(pipe.fd(), bytes.data(), bytes.size());
    returned = true;
    while (canceller.load() != nullptr) std::this_thread::yield();  // `own` outlives its last use
  });
  withinBound(30s, "the cancelled write", [&] {
    // Again and again: a cancel that comes before the write has started breaks nothing off.
    while (!returned) {
      if (const WriteCanceller* c = canceller.load(); c != nullptr) c->cancel();
      std::this_thread::sleep_for(20ms);
    }
  });
  canceller = nullptr;
  writer.join();
  EXPECT_EQ(result, -1) << "the write was not broken off";
}

TEST(ThreadedWindowsLogTest, AStopEndsThoughNobodyReadsAndCountsWhatWasLeft) {
  const UnreadPipe pipe;
  ASSERT_GE(pipe.fd(), 0);
  int counted = 0;
  uint64_t dropped = 0;
  withinBound(30s, "the log's close", [&] {
    Log log(pipe.fd(), {.format = LogFormat::Text, .journald = true}, [&counted] { ++counted; });
    for (int i = 0; i < 50; ++i) log.info(std::string(400, 'x'));
    const LogEntry last = LogEntry::of(Level::Info, "stopped");
    log.close(&last, 50ms);
    dropped = log.dropped();
  });
  EXPECT_GE(dropped, 30u);
  EXPECT_EQ(counted, static_cast<int>(dropped));
  const std::string got = pipe.drain();
  const std::string line = "<6>" + std::string(400, 'x') + "\n";
  EXPECT_EQ(got.size() % line.size(), 0u) << "a line was cut";
  EXPECT_EQ(got.size() / line.size(), 51 - dropped) << "every line is either written or counted";
}

}  // namespace
}  // namespace tideloom::service
