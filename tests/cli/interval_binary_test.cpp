// The heartbeat interval of `run` through the built program: a value that is no duration, one
// below a second, and settings that do not read.
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_fixture.hpp"

namespace tideloom::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A node whose heartbeats fail (the log holds back a failure that repeats, so the run is
// stopped after a count of heartbeats the server saw), and whose heartbeats' arrival times are
// kept.
class RunIntervalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.on("POST", "/api/nodes/heartbeat", [this](const RecordedRequest&) {
      std::lock_guard lock(mu_);
      beats_.push_back(Clock::now());
      return Reply::of(503, R"({"error":"down"})");
    });
  }

  std::map<std::string, std::string> env(std::map<std::string, std::string> more = {}) {
    more.emplace("SERVER_URL", server_.url());
    more.emplace("NODE_TOKEN", "tok-interval");
    return more;
  }

  RunResult runUntilHeartbeats(const std::vector<std::string>& args, const std::map<std::string, std::string>& e,
                               size_t beats) {
    return runTideloomUntil(args, home_.path(), e, [this, beats](const RunResult& r) {
      std::lock_guard lock(mu_);
      return beats_.size() >= beats && r.out.find("heartbeat error") != std::string::npos;
    });
  }

  FixtureServer server_;
  TempDir home_;
  std::mutex mu_;
  std::vector<Clock::time_point> beats_;
};

// An --interval that did not read as a duration silently gave 30 s.
TEST_F(RunIntervalTest, IntervalThatIsNoDurationIsAUsageError) {
  for (const std::string value : {"1", "abc", "1e3s"}) {
    SCOPED_TRACE(value);
    const auto r = runTideloom({"run", "--interval", value}, home_.path(), env());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("--interval: \"" + value + "\" is not a duration", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(server_.requests().empty());
}

// --interval 1ns made 5,899 heartbeats in 3 s.
TEST_F(RunIntervalTest, IntervalBelowOneSecondIsRaisedToOneSecond) {
  const auto r = runUntilHeartbeats({"run", "--interval", "1ns"}, env(), 3);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(countOf(r.out, " WARN interval 1ns is below 1s: using 1s\n"), 1u) << r.out;
  std::lock_guard lock(mu_);
  ASSERT_GE(beats_.size(), 3u);
  // The ticks are whole seconds after the start. The first heartbeat may itself come late (a slow
  // start: a loaded machine, an emulator), so beat n is at least n - 1 seconds after it.
  for (size_t n = 2; n < beats_.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_GE(beats_[n] - beats_[0], (n - 1) * 1s);
  }
}

// A settings interval that does not read also gave 30 s without a word.
TEST_F(RunIntervalTest, SettingsIntervalThatIsNoDurationWarnsOnce) {
  struct Case {
    std::string name;
    std::string fileInterval;  // "" for no file
    std::map<std::string, std::string> env;
    std::string value;
  };
  const Case cases[] = {
      {"environment", "", {{"HEARTBEAT_INTERVAL", "abc"}}, "abc"},
      {"file", "1e3s", {}, "1e3s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(configIn(home_));
    if (!c.fileInterval.empty())
      writeFile(configIn(home_), savedFile(server_.url(), "tok-f", "box", true, c.fileInterval));
    const auto r = runUntilHeartbeats({"run"}, env(c.env), 1);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string warning = " WARN heartbeat interval \"" + c.value +
                                "\" (config file or HEARTBEAT_INTERVAL) is not a duration: using 30s\n";
    EXPECT_EQ(countOf(r.out, warning), 1u) << r.out;
  }
}

TEST(RunHelpTest, NamesTheValuesOfIntervalAndMetrics) {
  TempDir home;
  for (const std::string command : {"run", "start"}) {
    SCOPED_TRACE(command);
    const auto r = runTideloom({command, "--help"}, home.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("--interval DURATION "), std::string::npos) << r.out;
    if (command == "run") {
      EXPECT_NE(r.out.find("--metrics ADDR:PORT "), std::string::npos) << r.out;
    }
  }
}

}  // namespace
}  // namespace tideloom::testing
