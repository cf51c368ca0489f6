// The built program's `run` as systemd starts it: a session of its own, standard input from
// /dev/null, a notify socket and a watchdog, against a scripted loopback server. The signals'
// bound is shown with a heartbeat that never gets its answer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

#include <fmt/core.h>

#include "cli/run_binary.hpp"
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

// A TCP connection to "127.0.0.1:PORT", or -1.
int connectTo(const std::string& address) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1))));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// GET /metrics on a new connection: the whole answer, or what came within 5 s.
std::string scrape(const std::string& address) {
  const int fd = connectTo(address);
  if (fd < 0) return "";
  const std::string request = "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  const auto deadline = Clock::now() + 5s;
  char buffer[4096];
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return answer;
}

// How the node's standard descriptors are set up.
struct Streams {
  int stdoutFd = -1;         // standard output to this descriptor instead of the file
  bool closeAll = false;     // descriptors 0, 1 and 2 closed, as `<&- >&- 2>&-` leaves them
  std::string name = "run";  // the files are DIR/NAME.out and DIR/NAME.err
};

// `tideloom run` in a session of its own; its standard output goes to a file.
class NodeProcess {
 public:
  NodeProcess(const std::vector<std::string>& args, std::map<std::string, std::string> env, const fs::path& dir,
              const Streams& streams = {})
      : out_(dir / (streams.name + ".out")), err_(dir / (streams.name + ".err")) {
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
      if (streams.closeAll) {
        for (const int fd : {0, 1, 2}) close(fd);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
      }
      const int in = open("/dev/null", O_RDONLY);
      const int out = streams.stdoutFd >= 0 ? streams.stdoutFd : open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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
  bool running() const { return !exited_ && waitpid(pid_, nullptr, WNOHANG) == 0; }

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
  // Waits until the log holds `text`; false when `limit` passed first.
  bool logged(const std::string& text, std::chrono::milliseconds limit = 30s) const {
    const auto deadline = Clock::now() + limit;
    while (log().find(text) == std::string::npos) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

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

  // The environment of a node whose settings are in the configuration file, not the environment.
  std::map<std::string, std::string> fileEnv() const {
    return {{"HOME", dir_.string()}, {"APPDATA", (dir_ / "appdata").string()}, {"NOTIFY_SOCKET", notify_.path()}};
  }
  // The environment of a node whose settings come from the environment alone.
  std::map<std::string, std::string> envSettings() const {
    return {{"HOME", dir_.string()},
            {"APPDATA", (dir_ / "appdata").string()},
            {"SERVER_URL", server_.url()},
            {"NODE_TOKEN", "tok"}};
  }
  fs::path configFile() const { return dir_ / "appdata" / "tideloom" / "config.json"; }
  void writeConfig(const fs::path& path, const std::string& url, const std::string& name,
                   const std::string& interval = "30s") const {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << R"({"server_url":")" << url << R"(","node_token":"tok","node_name":")" << name
                        << R"(","heartbeat_interval":")" << interval << R"("})";
  }

  fs::path dir_;
  FixtureServer server_;
  std::atomic<int> pendingCalls_{0};
  NotifyListener notify_{(fs::temp_directory_path() / ("tideloom-run-notify-" + std::to_string(getpid()))).string()};
};

// READY=1 once the loop runs, STATUS= after the job, WATCHDOG=1 every half of WATCHDOG_USEC
// also while the loop waits for its next tick, STOPPING=1 at the signal.
TEST_F(ThreadedRunProcessTest, NotifiesReadyStatusWatchdogAndStopping) {
  ASSERT_TRUE(notify_.bound());
  auto node = start({{"WATCHDOG_USEC", "200000"}});

  const auto toReady = notify_.until("READY=1", 30s);
  ASSERT_FALSE(toReady.empty());
  EXPECT_EQ(toReady.back(), "READY=1\nSTATUS=0 jobs done, 0 failed · 0.000000 credits this run");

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
  // Ready all the same: the start does not wait for the server.
  EXPECT_TRUE(notify_.next(1s).starts_with("READY=1\n"));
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

// A token the server refuses, on the calls after a heartbeat that passed: an error that says how
// to mend it, also at the start's resume, and counted under its kind on the metrics endpoint.
TEST_F(ThreadedRunProcessTest, ARefusedTokenIsAnErrorAndCountedByKind) {
  server_.on("POST", "/api/node/resume", json(R"({"error":"bad token"})", 401));
  server_.on("GET", "/api/nodes/jobs/pending", json(R"({"error":"bad token"})", 401));
  auto node = std::make_unique<NodeProcess>(std::vector<std::string>{"--interval", "60s", "--metrics", "127.0.0.1:0"},
                                            envSettings(), dir_);
  ASSERT_TRUE(node->logged(" ERROR pending jobs: token refused — run tideloom login\n")) << node->log();
  ASSERT_TRUE(node->logged(" ERROR resume: token refused — run tideloom login\n")) << node->log();
  const std::string log = node->log();
  const size_t at = log.find("http://");
  const std::string address = log.substr(at + 7, log.find("/metrics", at) - at - 7);
  const std::string metrics = scrape(address);
  EXPECT_NE(metrics.find("\ntideloom_request_failures_total{kind=\"token_refused\"} 1\n"), std::string::npos)
      << metrics;
  EXPECT_NE(metrics.find("\ntideloom_request_failures_total{kind=\"network\"} 0\n"), std::string::npos) << metrics;
  node->signal(SIGTERM);
  EXPECT_EQ(node->wait(15s), 0) << node->errors();
}

// A server that answers nothing: the start's resume and profile wait out their time-out beside
// the loop, and neither holds up READY nor the first heartbeat.
TEST_F(ThreadedRunProcessTest, ReadyWithinFiveSecondsFromASilentServer) {
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"POST", "/api/node/resume"}, {"GET", "/api/node/me"}, {"POST", kHeartbeat}}) {
    server_.on(method, path, json("{}").withDelay(100s));
  }
  const auto started = Clock::now();
  auto node = start();
  const auto toReady = notify_.until("READY=1", 5s);
  ASSERT_FALSE(toReady.empty());
  EXPECT_TRUE(toReady.back().starts_with("READY=1\n")) << toReady.back();
  EXPECT_LT(Clock::now() - started, 5s);
  const auto beatDeadline = Clock::now() + 5s;
  while (server_.requests(kHeartbeat).empty() && Clock::now() < beatDeadline) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(server_.requests(kHeartbeat).size(), 1u) << "the first heartbeat waited for the resume";
  node->signal(SIGTERM);
  EXPECT_EQ(notify_.until("STOPPING=1", 10s).back(), "STOPPING=1");
  node->signal(SIGTERM);
  EXPECT_EQ(node->wait(15s), 0) << node->errors();
}

// SIGHUP between cycles: the file's new server, name and interval are taken, with one line of
// what changed; a file that no longer reads keeps the settings in use. No secret shows.
TEST_F(ThreadedRunProcessTest, SighupReloadsTheNameAndTheServerFromTheFile) {
  FixtureServer other;
  other.on("POST", kHeartbeat, json("{}"));
  other.on("GET", "/api/nodes/jobs/pending", json(R"({"enabled_state":"ENABLED","jobs":[]})"));
  writeConfig(configFile(), server_.url(), "first", "1s");
  auto node = std::make_unique<NodeProcess>(std::vector<std::string>{}, fileEnv(), dir_);
  ASSERT_TRUE(notify_.until("READY=1", 10s).back().starts_with("READY=1"));
  ASSERT_TRUE(node->logged(" INFO mining started · first · " + server_.url() + "\n"));
  ASSERT_TRUE(server_.waitForRequests(3, 10s));

  // The new server's URL carries a password: the requests use it, no line shows it.
  const std::string withPassword = "http://user:reload-secret@" + other.url().substr(std::string("http://").size());
  writeConfig(configFile(), withPassword, "second", "2s");
  node->signal(SIGHUP);
  ASSERT_TRUE(node->logged(" INFO reloaded: server " + server_.url() + " → " + other.url() +
                           " · name first → second · interval 1s → 2s\n"))
      << node->log();
  ASSERT_TRUE(other.waitForRequests(2, 10s)) << "no cycle reached the new server";
  const size_t oldBeats = server_.requests(kHeartbeat).size();

  std::ofstream(configFile(), std::ios::trunc) << "{\"server_url\":";
  node->signal(SIGHUP);
  ASSERT_TRUE(node->logged(" WARN reload: cannot read " + configFile().string() + "; keeping the settings in use\n"))
      << node->log();
  const size_t newBeats = other.requests(kHeartbeat).size();
  ASSERT_TRUE(other.waitForRequests(other.requests().size() + 2, 10s));
  EXPECT_GT(other.requests(kHeartbeat).size(), newBeats);
  EXPECT_EQ(server_.requests(kHeartbeat).size(), oldBeats);
  EXPECT_TRUE(node->running()) << "SIGHUP ended the node";

  node->signal(SIGTERM);
  EXPECT_EQ(node->wait(15s), 0) << node->errors();
  EXPECT_TRUE(lastLine(node->log()).ends_with(" INFO stopped cleanly")) << node->log();
  EXPECT_EQ(node->log().find("tok"), std::string::npos) << node->log();
  EXPECT_EQ(node->log().find("reload-secret"), std::string::npos) << node->log();
}

// `tideloom run | sleep 60`: a pipe that nobody reads fills, and the stop still keeps its bound;
// what could not be written is counted on the metrics endpoint.
TEST_F(ThreadedRunProcessTest, AFullPipeNeverHoldsUpTheStop) {
  // Every cycle brings fifty jobs of types the node skips, each with a WARN line of its own.
  server_.on("GET", "/api/nodes/jobs/pending", [](const RecordedRequest&) {
    static std::atomic<int> round{0};
    std::string jobs;
    const int r = round++;
    for (int i = 0; i < 50; ++i) {
      jobs +=
          fmt::format(R"({}{{"id":"job-{}-{}","job_type":"OTHER-{}-{}","payload":{{}}}})", i ? "," : "", r, i, r, i);
    }
    return json(R"({"enabled_state":"ENABLED","jobs":[)" + jobs + "]}");
  });
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  ASSERT_GT(fcntl(fds[1], F_SETPIPE_SZ, 4096), 0);  // full in a cycle or two
  auto node =
      std::make_unique<NodeProcess>(std::vector<std::string>{"--interval", "1s", "--metrics", "127.0.0.1:0"},
                                    envSettings(), dir_, Streams{.stdoutFd = fds[1], .closeAll = false, .name = "run"});
  close(fds[1]);
  // The first line names the metrics address; nothing more is ever read.
  std::string first;
  char c = 0;
  while (first.size() < 200 && read(fds[0], &c, 1) == 1 && c != '\n') first += c;
  const size_t at = first.find("http://");
  ASSERT_NE(at, std::string::npos) << first;
  const std::string address = first.substr(at + 7, first.find("/metrics") - at - 7);

  std::string page;
  const auto deadline = Clock::now() + 30s;
  while (Clock::now() < deadline) {
    page = scrape(address);
    if (page.find("tideloom_log_lines_dropped_total 0\n") == std::string::npos &&
        page.find("tideloom_log_lines_dropped_total ") != std::string::npos) {
      break;
    }
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(page.find("tideloom_log_lines_dropped_total "), std::string::npos) << page;
  ASSERT_EQ(page.find("tideloom_log_lines_dropped_total 0\n"), std::string::npos) << "the pipe never filled: " << page;

  const auto signalled = Clock::now();
  node->signal(SIGTERM);
  EXPECT_EQ(node->wait(12s), 0) << node->errors();
  EXPECT_LT(Clock::now() - signalled, 12s);
  close(fds[0]);
}

// Started with every standard descriptor closed: the log goes nowhere, never into the lock file
// that would otherwise get descriptor 1.
TEST_F(ThreadedRunProcessTest, ClosedStandardDescriptorsNeverReachTheLockFile) {
  auto node = std::make_unique<NodeProcess>(std::vector<std::string>{"--interval", "1s"}, envSettings(), dir_,
                                            Streams{.stdoutFd = -1, .closeAll = true, .name = "closed"});
  ASSERT_TRUE(server_.waitForRequests(4, 20s));  // resume, profile, and the first cycle
  const fs::path lock = configFile().string() + ".lock";
  ASSERT_TRUE(fs::exists(lock));
  EXPECT_EQ(fs::file_size(lock), 0u) << readFile(lock);
  node->signal(SIGTERM);
  EXPECT_EQ(node->wait(15s), 0);
  EXPECT_EQ(fs::file_size(lock), 0u) << readFile(lock);
}

// The lock belongs to the file: a second node through a symbolic link, a hard link or a path
// with a detour is refused, and leaves the first one running.
TEST_F(ThreadedRunProcessTest, ASecondNodeForTheSameFileUnderAnotherNameIsRefused) {
  const fs::path config = dir_ / "etc" / "config.json";
  writeConfig(config, server_.url(), "first");
  fs::create_directories(dir_ / "other");
  fs::create_symlink(config, dir_ / "link.json");
  fs::create_hard_link(config, dir_ / "other" / "hard.json");
  auto node = std::make_unique<NodeProcess>(std::vector<std::string>{"--config", config.string()}, fileEnv(), dir_);
  ASSERT_TRUE(notify_.until("READY=1", 10s).back().starts_with("READY=1"));
  for (const fs::path& name :
       {dir_ / "link.json", dir_ / "other" / "hard.json", dir_ / "other" / ".." / "etc" / "config.json"}) {
    SCOPED_TRACE(name.string());
    NodeProcess second({"--config", name.string()}, fileEnv(), dir_,
                       Streams{.stdoutFd = -1, .closeAll = false, .name = "second"});
    EXPECT_EQ(second.wait(10s), 1);
    EXPECT_EQ(second.errors(), "✗ a node is already running for " + name.lexically_normal().string() + "\n");
    EXPECT_EQ(second.log(), "");
  }
  EXPECT_TRUE(node->running());
  node->signal(SIGTERM);
  EXPECT_EQ(node->wait(15s), 0) << node->errors();
}

// Not configured, or configured with a server no request can reach: EX_CONFIG (78), so that
// systemd stops restarting it, nothing created, and under journald the failure line is an error.
TEST_F(ThreadedRunProcessTest, NotConfiguredExitsWithExConfigAndAnErrorPriority) {
  const fs::path err = dir_ / "noconfig.err";
  std::ofstream(err).close();
  struct stat st {};
  ASSERT_EQ(stat(err.c_str(), &st), 0);
  auto env = fileEnv();
  env["SERVER_URL"] = server_.url();
  env["JOURNAL_STREAM"] = fmt::format("{}:{}", st.st_dev, st.st_ino);
  NodeProcess node({}, env, dir_, Streams{.stdoutFd = -1, .closeAll = false, .name = "noconfig"});
  EXPECT_EQ(node.wait(10s), 78);
  EXPECT_EQ(node.errors(), "<3>✗ no node token — run: tideloom login --token <TOKEN>\n");
  EXPECT_EQ(node.log(), "");
  EXPECT_FALSE(fs::exists(dir_ / "appdata")) << "a directory or a lock was made before the token check";
  EXPECT_TRUE(server_.requests().empty());
  // Elsewhere the same line has no prefix.
  env.erase("JOURNAL_STREAM");
  NodeProcess plain({}, env, dir_, Streams{.stdoutFd = -1, .closeAll = false, .name = "plain"});
  EXPECT_EQ(plain.wait(10s), 78);
  EXPECT_EQ(plain.errors(), "✗ no node token — run: tideloom login --token <TOKEN>\n");
  // A server URL that no request can use is a configuration that cannot be used.
  env["NODE_TOKEN"] = "tok";
  env["SERVER_URL"] = "ftp://user:secret@host/";
  NodeProcess ftp({}, env, dir_, Streams{.stdoutFd = -1, .closeAll = false, .name = "ftp"});
  EXPECT_EQ(ftp.wait(10s), 78);
  EXPECT_EQ(ftp.errors(), "✗ server URL ftp://host: unsupported URL scheme \"ftp\" (only http and https)\n");
  EXPECT_FALSE(fs::exists(dir_ / "appdata"));
}

// One client holding 40 idle connections (and more than the cap) keeps no scrape waiting.
TEST_F(ThreadedRunProcessTest, FortyIdleConnectionsKeepNoScrapeWaiting) {
  auto node = std::make_unique<NodeProcess>(std::vector<std::string>{"--interval", "60s", "--metrics", "127.0.0.1:0"},
                                            envSettings(), dir_);
  ASSERT_TRUE(node->logged("/metrics\n"));
  const std::string log = node->log();
  const size_t at = log.find("http://");
  const std::string address = log.substr(at + 7, log.find("/metrics", at) - at - 7);
  for (const int idle : {40, 70}) {
    SCOPED_TRACE(idle);
    std::vector<int> held;
    for (int i = 0; i < idle; ++i) held.push_back(connectTo(address));
    if (idle == 40) send(held[0], "GET /metr", 9, MSG_NOSIGNAL);
    for (int round = 0; round < 3; ++round) {
      const auto asked = Clock::now();
      EXPECT_TRUE(scrape(address).starts_with("HTTP/1.1 200 OK"));
      EXPECT_LT(Clock::now() - asked, 1s);
    }
    for (const int fd : held) close(fd);
  }
  node->signal(SIGTERM);
  EXPECT_EQ(node->wait(15s), 0) << node->errors();
}

// A 502 with a page of megabytes on every heartbeat: one line, cut to 512 bytes with the page's
// length, and not repeated within the minute.
TEST_F(ThreadedRunProcessTest, AHugeFailingBodyIsLoggedOnceAndCut) {
  server_.on("POST", kHeartbeat, json("<html>" + std::string(1900000, 'x') + "</html>", 502));
  auto node = std::make_unique<NodeProcess>(std::vector<std::string>{"--interval", "1s"}, envSettings(), dir_);
  const auto beats = [this] { return server_.requests(kHeartbeat).size(); };
  const auto deadline = Clock::now() + 30s;
  while (beats() < 4 && Clock::now() < deadline) std::this_thread::sleep_for(50ms);
  ASSERT_GE(beats(), 4u);
  node->signal(SIGTERM);
  EXPECT_EQ(node->wait(15s), 0);
  const std::string log = node->log();
  EXPECT_LT(log.size(), 4096u) << log.size() << " bytes of log";
  size_t errors = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" ERROR heartbeat error: ") == std::string::npos) continue;
    ++errors;
    EXPECT_NE(line.find("<html>xxx"), std::string::npos) << line;
    EXPECT_TRUE(line.find("… (cut, 19000") != std::string::npos && line.ends_with(" bytes in all)")) << line;
    EXPECT_LE(line.size() - line.find("heartbeat error"), 512u);
  }
  EXPECT_EQ(errors, 1u) << log;
}

// The JSON log's `job` holds the id exactly as the server sent it, JSON-escaped.
TEST_F(ThreadedRunProcessTest, JsonLogKeepsTheJobIdAsSent) {
  server_.on("GET", "/api/nodes/jobs/pending",
             json(R"({"enabled_state":"ENABLED","jobs":[{"id":"d\u0007e","job_type":"OTHER","payload":{}}]})"));
  auto node = std::make_unique<NodeProcess>(std::vector<std::string>{"--interval", "60s", "--log-format", "json"},
                                            envSettings(), dir_);
  ASSERT_TRUE(node->logged(R"("job":"d\u0007e")")) << node->log();
  node->signal(SIGTERM);
  EXPECT_EQ(node->wait(15s), 0);
  EXPECT_EQ(node->log().find('\x07'), std::string::npos);
}

// `login` on the configuration of a running node tells that the node keeps its settings until
// it is reloaded.
TEST_F(ThreadedRunProcessTest, LoginBesideARunningNodeTellsHowToReload) {
  writeConfig(configFile(), server_.url(), "first");
  auto node = std::make_unique<NodeProcess>(std::vector<std::string>{}, fileEnv(), dir_);
  ASSERT_TRUE(notify_.until("READY=1", 10s).back().starts_with("READY=1"));
  const auto login = runTideloom({"login", "--token", "tok-2", "--server", server_.url()}, dir_,
                                 {{"APPDATA", (dir_ / "appdata").string()}});
  EXPECT_EQ(login.exitCode, 0) << login.err;
  std::istringstream lines(login.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "✓ logged in as proc-node");
  std::getline(lines, line);
  EXPECT_EQ(line, "  a running node keeps its settings until it is reloaded (systemctl reload tideloom, or SIGHUP)");
  node->signal(SIGTERM);
  EXPECT_EQ(node->wait(15s), 0);
  const auto alone = runTideloom({"login", "--token", "tok-3", "--server", server_.url()}, dir_,
                                 {{"APPDATA", (dir_ / "appdata").string()}});
  EXPECT_EQ(alone.out.find("running node"), std::string::npos) << alone.out;
}

}  // namespace
}  // namespace tideloom::testing
