// The built program's `run` as systemd starts it: a session of its own, standard input from
// /dev/null, a notify socket and a watchdog, against a scripted loopback server. The signals'
// bound is shown with a heartbeat that never gets its answer.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/fixture_server.hpp"
#include "notify_listener.hpp"

namespace tideloom::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kHeartbeat = "/api/nodes/heartbeat";

Reply json(std::string body, int status = 200) { return Reply::of(status, std::move(body)); }

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string lastLine(const std::string& text) {
  const size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  const size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// `tideloom run` in a session of its own; its standard output goes to a file.
class NodeProcess {
 public:
  NodeProcess(const std::vector<std::string>& args, std::map<std::string, std::string> env, const fs::path& dir)
      : out_(dir / "run.out"), err_(dir / "run.err") {
    // The sanitizers' settings reach the child, so that its findings fail the test.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) env[name] = value;
    }
    env["PATH"] = "/usr/bin:/bin";
    std::vector<std::string> envText;
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<std::string> argText = {TIDELOOM_BINARY, "run"};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (auto& a : argText) argv.push_back(a.data());
    for (auto& e : envText) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
  }
  ~NodeProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  NodeProcess(const NodeProcess&) = delete;
  NodeProcess& operator=(const NodeProcess&) = delete;

  void signal(int sig) const { kill(pid_, sig); }

  // The exit status, or -1 when it did not exit within `limit` (it is then killed).
  int wait(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) return -1;
      std::this_thread::sleep_for(10ms);
    }
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string log() const { return readFile(out_); }
  std::string errors() const { return readFile(err_); }

 private:
  fs::path out_;
  fs::path err_;
  pid_t pid_ = -1;
  bool exited_ = false;
};

class ThreadedRunProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tideloom-run-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    server_.on("POST", "/api/node/resume", json(R"({"enabled_state":"ENABLED"})"));
    server_.on("GET", "/api/node/me", json(R"({"name":"proc-node","level":2,"level_title":"Ripple","credits":1.5})"));
    server_.on("POST", kHeartbeat, json("{}"));
    server_.on("GET", "/api/nodes/jobs/pending", [this](const RecordedRequest&) {
      if (pendingCalls_++ > 0) return json(R"({"enabled_state":"ENABLED","jobs":[]})");
      return json(R"({"enabled_state":"ENABLED","jobs":[{"id":"job-0001-full-id","job_type":"TEST_BANDWIDTH",)"
                  R"("payload":{"download_bytes":3,"upload_bytes":2,"download_url":")" +
                  server_.url() + R"(/files/a","upload_url":")" + server_.url() + R"(/upload"}}]})");
    });
    server_.on("GET", "/files/a", Reply::of(200, "abc", "application/octet-stream"));
    server_.on("POST", "/upload", json(R"({"received_bytes":2})"));
    server_.on("POST", "/api/jobs/job-0001-full-id/complete", json(R"({"credits":0.5,"verified_bytes":5})"));
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<NodeProcess> start(std::map<std::string, std::string> env = {}) {
    env["HOME"] = dir_.string();
    env["APPDATA"] = (dir_ / "appdata").string();
    env["SERVER_URL"] = server_.url() + "/";
    env["NODE_TOKEN"] = "tok";
    env["NOTIFY_SOCKET"] = notify_.path();
    return std::make_unique<NodeProcess>(std::vector<std::string>{"--interval", "60s"}, env, dir_);
  }

  fs::path dir_;
  FixtureServer server_;
  std::atomic<int> pendingCalls_{0};
  NotifyListener notify_{(fs::temp_directory_path() / ("tideloom-run-notify-" + std::to_string(getpid()))).string()};
};

// READY=1 after the first heartbeat, STATUS= after the job, WATCHDOG=1 every half of
// WATCHDOG_USEC also while the loop waits for its next tick, STOPPING=1 at the signal.
TEST_F(ThreadedRunProcessTest, NotifiesReadyStatusWatchdogAndStopping) {
  ASSERT_TRUE(notify_.bound());
  auto node = start({{"WATCHDOG_USEC", "200000"}});

  const auto toReady = notify_.until("READY=1", 30s);
  ASSERT_FALSE(toReady.empty());
  EXPECT_EQ(toReady.back(), "READY=1\nSTATUS=0 jobs done, 0 failed · 0.000000 credits this run");
  EXPECT_GE(server_.requests(kHeartbeat).size(), 1u) << "READY before the first heartbeat";

  const auto toStatus = notify_.until("STATUS=", 30s);
  ASSERT_FALSE(toStatus.empty());
  EXPECT_EQ(toStatus.back(), "STATUS=1 jobs done, 0 failed · 0.500000 credits this run");

  // The loop now waits a minute for its next tick: that is no reason to stop feeding.
  const auto feedStart = Clock::now();
  int feeds = 0;
  while (Clock::now() - feedStart < 1500ms) {
    if (notify_.next(500ms) == "WATCHDOG=1") ++feeds;
  }
  EXPECT_GE(feeds, 4);

  node->signal(SIGTERM);
  EXPECT_EQ(notify_.until("STOPPING=1", 10s).back(), "STOPPING=1");
  EXPECT_EQ(node->wait(15s), 0) << node->errors();
  const std::string log = node->log();
  EXPECT_NE(log.find(" INFO profile proc-node · level 2 Ripple · credits 1.500000\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" INFO job job-0001 done · +0.500000 credits · 5 B verified\n"), std::string::npos) << log;
  EXPECT_TRUE(lastLine(log).ends_with(" INFO stopped cleanly")) << log;
  EXPECT_EQ(node->errors(), "");
}

// A server that never answers holds the cycle for up to 120 s; a stop waits 10 s for it.
TEST_F(ThreadedRunProcessTest, AHungCycleEndsTenSecondsAfterTheSignal) {
  server_.on("POST", kHeartbeat, json("{}").withDelay(100s));
  auto node = start();
  ASSERT_TRUE(server_.waitForRequests(3, 30s));  // resume, profile, the heartbeat that hangs
  const auto signalled = Clock::now();
  node->signal(SIGTERM);
  EXPECT_EQ(node->wait(30s), 0) << node->errors();
  const auto took = Clock::now() - signalled;
  EXPECT_GE(took, 9s);
  EXPECT_LT(took, 25s);
  EXPECT_TRUE(
      lastLine(node->log()).ends_with(" WARN stopped without waiting for the cycle in progress, still busy after 10 s"))
      << node->log();
  // No heartbeat ended, so systemd was never told the node is ready; only that it stops.
  EXPECT_EQ(notify_.next(1s), "STOPPING=1");
  EXPECT_EQ(notify_.next(100ms), "");
}

TEST_F(ThreadedRunProcessTest, ASecondSignalEndsItAtOnce) {
  server_.on("POST", kHeartbeat, json("{}").withDelay(100s));
  auto node = start();
  ASSERT_TRUE(server_.waitForRequests(3, 30s));
  node->signal(SIGTERM);
  std::this_thread::sleep_for(300ms);
  const auto second = Clock::now();
  node->signal(SIGINT);
  EXPECT_EQ(node->wait(30s), 0) << node->errors();
  EXPECT_LT(Clock::now() - second, 5s);
  const std::string log = node->log();
  EXPECT_NE(log.find(" INFO SIGTERM: stopping after the cycle in progress\n"), std::string::npos) << log;
  EXPECT_TRUE(lastLine(log).ends_with(" WARN stopped at a second signal, without waiting for the cycle in progress"))
      << log;
}

// A server that refuses the heartbeat still lets the start complete: the loop goes on trying.
TEST_F(ThreadedRunProcessTest, ReadyAlsoAfterARefusedHeartbeat) {
  server_.on("POST", kHeartbeat, json("down", 503));
  auto node = start();
  const auto toReady = notify_.until("READY=1", 30s);
  ASSERT_FALSE(toReady.empty());
  EXPECT_TRUE(toReady.back().starts_with("READY=1\n")) << toReady.back();
  node->signal(SIGTERM);
  EXPECT_EQ(node->wait(15s), 0);
  EXPECT_NE(node->log().find(" ERROR heartbeat error: heartbeat 503: down\n"), std::string::npos) << node->log();
}

}  // namespace
}  // namespace tideloom::testing
