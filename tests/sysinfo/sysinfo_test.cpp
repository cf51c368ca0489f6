#include "sysinfo/sysinfo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "proc_root.hpp"
#include "support/live_tasks.hpp"

namespace tideloom::sysinfo {
namespace {

using testing::ProcRoot;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(LoadPercentTest, ScalesByProcessorsAndCapsAt100) {
  struct Case {
    const char* name;
    double load;
    int processors;
    double want;
  } cases[] = {
      {"half of one of four", 0.50, 4, 12.5},
      {"overloaded", 9.00, 4, 100},
      {"exactly full", 4.0, 4, 100},
      {"idle", 0, 8, 0},
      {"no processors counts as one", 0.5, 0, 50},
      {"negative processors counts as one", 0.25, -2, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(loadPercent(c.load, c.processors), c.want);
  }
}

TEST(ReadCpuTest, ParsesTheFirstFieldOrGivesMinusOne) {
  const double half = loadPercent(0.5, usableProcessors());
  struct Case {
    const char* name;
    std::optional<std::string> loadavg;
    double want;
  } cases[] = {
      {"typical file", "0.50 0.40 0.30 2/345 6789\n", half},
      {"leading blanks and tabs", " \t0.50\n", half},
      {"plus sign", "+0.50 1 1", half},
      {"huge load caps", "100000 1 1", 100},
      {"missing file", std::nullopt, -1},
      {"empty file", "", -1},
      {"only white space", " \n\t ", -1},
      {"first field no number", "load 0.5 0.5", -1},
      {"trailing garbage", "0.5x 1 1", -1},
      {"comma decimal", "0,5 1 1", -1},
      {"beyond double range", "1e400 1 1", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcRoot root;
    root.write("loadavg", c.loadavg);
    EXPECT_DOUBLE_EQ(readCpu(root.path()), c.want);
  }
}

TEST(ReadRamTest, UsedShareOfTotal) {
  struct Case {
    const char* name;
    std::optional<std::string> meminfo;
    double want;
  } cases[] = {
      {"total and available", "MemTotal:     800 kB\nMemFree: 100 kB\nMemAvailable: 200 kB\n", 75},
      {"available first", "MemAvailable: 200 kB\nMemTotal: 800 kB\n", 75},
      {"total alone", "MemTotal: 800 kB\n", 100},
      {"no total", "MemFree: 100 kB\nMemAvailable: 200 kB\n", 0},
      {"total zero", "MemTotal: 0 kB\nMemAvailable: 0 kB\n", 0},
      {"negative total", "MemTotal: -5 kB\n", 0},
      {"available above total is not clamped", "MemTotal: 800\nMemAvailable: 1000\n", -25},
      {"later line replaces earlier", "MemTotal: 100\nMemTotal: 800\nMemAvailable: 200\n", 75},
      {"unparsable value counts as zero", "MemTotal: 800\nMemAvailable: lots\n", 100},
      {"name without its colon is ignored", "MemTotal 800\nMemAvailable: 200\n", 0},
      {"name in other case is ignored", "memtotal: 800\n", 0},
      {"single-field line skipped", "MemTotal:800\n", 0},
      {"no unit field", "MemTotal: 1000\nMemAvailable: 250", 75},
      {"missing file", std::nullopt, 0},
      {"empty file", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcRoot root;
    root.write("meminfo", c.meminfo);
    EXPECT_DOUBLE_EQ(readRam(root.path()), c.want);
  }
}

constexpr const char* kNetHeader =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop "
    "fifo colls carrier compressed\n";

// A /proc/net/dev line with 17 fields: name, rx bytes, 7 more, tx bytes, 7 more.
std::string devLine(const std::string& name, const std::string& rx, const std::string& tx) {
  return "  " + name + " " + rx + " 10 0 0 0 0 0 0 " + tx + " 20 0 0 0 0 0 0\n";
}

TEST(ReadNetTest, SumsEveryInterfaceButLoopback) {
  struct Case {
    const char* name;
    std::optional<std::string> dev;
    int64_t rx;
    int64_t tx;
  } cases[] = {
      {"headers only", kNetHeader, 0, 0},
      {"one interface", std::string(kNetHeader) + devLine("eth0:", "1000", "2000"), 1000, 2000},
      {"loopback with colon left out", std::string(kNetHeader) + devLine("lo:", "5", "6") + devLine("eth0:", "1", "2"),
       1, 2},
      {"loopback without colon left out", devLine("lo", "5", "6") + devLine("eth0", "1", "2"), 1, 2},
      {"lo0 and eth0 counted", devLine("lo0:", "5", "6") + devLine("eth0:", "1", "2"), 6, 8},
      {"only one trailing colon removed", devLine("lo::", "5", "6"), 5, 6},
      {"nine fields skipped", "eth0: 1 2 3 4 5 6 7 8\n" + devLine("wlan0:", "1", "2"), 1, 2},
      {"ten fields suffice", "eth0: 100 0 0 0 0 0 0 0 200\n", 100, 200},
      {"unparsable counter counts zero", devLine("eth0:", "x", "7"), 0, 7},
      {"plus and minus signs", devLine("eth0:", "+5", "-3"), 5, -3},
      {"counter beyond int64 is the largest", devLine("eth0:", "99999999999999999999", "9223372036854775808"), kMax,
       kMax},
      {"totals saturate instead of wrapping",
       devLine("eth0:", "9223372036854775807", "9223372036854775000") + devLine("eth1:", "1", "1000"), kMax, kMax},
      {"header words only at the start count", "  Interx: 1 0 0 0 0 0 0 0 2\n  facebook: 3 0 0 0 0 0 0 0 4\n", 0, 0},
      {"blank lines and CR", "\n  \r\n" + devLine("eth0:", "1", "2"), 1, 2},
      {"missing file", std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcRoot root;
    root.write("net/dev", c.dev);
    auto [rx, tx] = readNet(root.path());
    EXPECT_EQ(rx, c.rx);
    EXPECT_EQ(tx, c.tx);
  }
}

TEST(CollectTest, FallsBackWhenFilesAreMissingOrUnusable) {
  struct Case {
    const char* name;
    std::optional<std::string> loadavg;
  } cases[] = {
      {"no files at all", std::nullopt},      {"empty load file", ""},
      {"load not a number", "busy 1 1"},      {"negative load", "-0.5 1 1"},
      {"load not a number value", "nan 1 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcRoot root;
    root.write("loadavg", c.loadavg);
    Sample s = collect(root.path());
    EXPECT_EQ(s.cpu, liveTasks(root.path()));  // no /proc there: the program's own count
    EXPECT_GE(s.cpu, 1);
    EXPECT_EQ(s.ram, 0);
    EXPECT_EQ(s.rxBytes, 0);
    EXPECT_EQ(s.txBytes, 0);
  }
}

TEST(CollectTest, TakesEveryFigureFromItsFile) {
  ProcRoot root;
  root.write("loadavg", "0.00 0.01 0.05 1/100 42\n");
  root.write("meminfo", "MemTotal: 1000 kB\nMemAvailable: 250 kB\n");
  root.write("net/dev", std::string(kNetHeader) + devLine("lo:", "9", "9") + devLine("eth0:", "1000", "2000"));
  Sample s = collect(root.path());
  EXPECT_EQ(s.cpu, 0);  // a zero load is a figure, not a failure
  EXPECT_DOUBLE_EQ(s.ram, 75);
  EXPECT_EQ(s.rxBytes, 1000);
  EXPECT_EQ(s.txBytes, 2000);
}

TEST(CollectTest, ReadsTheRealProcFiles) {
  Sample s = collect();
  EXPECT_GE(s.cpu, 0);
  EXPECT_LE(s.cpu, 100);
  EXPECT_GT(s.ram, 0);
  EXPECT_LE(s.ram, 100);
  EXPECT_GE(usableProcessors(), 1);
}

TEST(ThreadedLiveTasksTest, CountsTheThreadsOfThisProcess) {
  int before = liveTasks();
  EXPECT_GE(before, 1);
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return release; });
    });
  }
  EXPECT_GE(liveTasks(), before + 3);
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  for (auto& t : threads) t.join();
}

// Regression: with no /proc at all the CPU fallback sent 1 instead of the live task count.
TEST(ThreadedLiveTasksTest, WithoutProcCountsTheThreadsTheProgramStarted) {
  ProcRoot empty;
  const int before = liveTasks(empty.path());
  EXPECT_GE(before, 1);
  std::mutex m;
  std::condition_variable cv;
  int running = 0;
  bool release = false;
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.push_back(support::startThread([&] {
      std::unique_lock lock(m);
      ++running;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    }));
  }
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return running == 3; });
  }
  EXPECT_EQ(liveTasks(empty.path()), before + 3);
  EXPECT_EQ(collect(empty.path()).cpu, before + 3);
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  for (auto& t : threads) t.join();
  EXPECT_EQ(liveTasks(empty.path()), before);
}

}  // namespace
}  // namespace tideloom::sysinfo
