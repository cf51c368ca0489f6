// Update over sequences of messages, on a model no program runs.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "client/client.hpp"
#include "fixtures/fixture_server.hpp"
#include "miner_test_support.hpp"

namespace tideloom::tui {
namespace {

using namespace std::chrono_literals;
using minertest::makeModel;

// A scripted reply with a status and a body.
tideloom::testing::Reply reply(int status, std::string body) {
  tideloom::testing::Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Msg key(const char* name) { return Msg{term::KeyMsg{name}}; }

std::shared_ptr<const client::Profile> profileNamed(const std::string& name) {
  client::Profile p;
  p.Name = name;
  return std::make_shared<const client::Profile>(p);
}

// Runs a command's only task, as the runtime would on a thread of its own.
std::optional<Msg> runOnly(const term::Cmd<Msg>& cmd) {
  EXPECT_EQ(cmd.tasks.size(), 1u);
  if (cmd.tasks.size() != 1) return std::nullopt;
  return cmd.tasks[0]();
}

TEST(MinerUpdateTest, StartState) {
  model m = makeModel();
  EXPECT_EQ(m.activity, "booting miner…");
  EXPECT_TRUE(m.events.empty());
  EXPECT_FALSE(m.profile);
  EXPECT_FALSE(m.quitting);
  EXPECT_FALSE(m.minerStarted);
  EXPECT_EQ(m.sessionJobs, 0);
}

TEST(MinerUpdateTest, NewModelDefaultsTheIntervalAndStripsTheURLForTheClient) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds given;
    std::chrono::nanoseconds used;
  } cases[] = {
      {"zero", 0s, 30s},
      {"negative", -1s, 30s},
      {"given", 5s, 5s},
      {"one nanosecond", 1ns, 1ns},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = std::chrono::steady_clock::now();
    const model m = newModel(Options{"http://127.0.0.1:9///", "T", "n", c.given}, term::ColorProfile::None);
    EXPECT_EQ(m.opt.Interval, c.used);
    EXPECT_EQ(m.opt.ServerURL, "http://127.0.0.1:9///");  // the header shows it as given
    ASSERT_TRUE(m.cli);
    EXPECT_EQ(m.cli->BaseURL(), "http://127.0.0.1:9");
    EXPECT_EQ(m.cli->Token(), "T");
    EXPECT_EQ(m.activity, "booting miner…");
    EXPECT_GE(m.startedAt, before);
    EXPECT_FALSE(m.prog);
  }
}

TEST(MinerUpdateTest, ThirteenthEventDropsTheOldest) {
  model m = makeModel();
  for (int i = 1; i <= 13; ++i) {
    const auto cmd = Update(m, Msg{eventMsg{"line " + std::to_string(i)}});
    EXPECT_TRUE(cmd.empty());
  }
  ASSERT_EQ(m.events.size(), 12u);
  const std::regex stamped("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]  line 13");
  EXPECT_TRUE(std::regex_match(m.events.front(), stamped)) << m.events.front();
  EXPECT_EQ(m.events.back().substr(10), "line 2");
  EXPECT_EQ(m.activity, "line 13");
}

TEST(MinerUpdateTest, PushStampsLocalTime) {
  model m = makeModel();
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 0;
  when.tm_mday = 2;
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 7;
  when.tm_isdst = -1;
  const auto at = std::chrono::system_clock::from_time_t(std::mktime(&when)) + 999ms;
  push(m, "hello", at);
  EXPECT_EQ(m.events, std::vector<std::string>{"09:05:07  hello"});
}

TEST(MinerUpdateTest, SecondBootStartsNothing) {
  model m = makeModel();
  int started = 0;
  m.startBackground = [&](Options opt, ClientHandle, ProgramHandle) {
    ++started;
    EXPECT_EQ(opt.ServerURL, "http://127.0.0.1:1/");
  };
  EXPECT_TRUE(Update(m, Msg{bootMsg{}}).empty());
  EXPECT_TRUE(Update(m, Msg{bootMsg{}}).empty());
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(m.minerStarted);
}

TEST(MinerUpdateTest, JobDoneAddsToTheRunAndRefetches) {
  model m = makeModel();
  m.cli = std::make_shared<const client::Client>(client::New("http://127.0.0.1:1", "T"));
  auto cmd = Update(m, Msg{jobDoneMsg{0, 0}});
  EXPECT_EQ(m.sessionJobs, 1);
  EXPECT_EQ(m.sessionCredits, 0);
  EXPECT_EQ(m.activity, "job done · +0.000000 credits");
  EXPECT_EQ(cmd.tasks.size(), 1u);
  EXPECT_FALSE(cmd.quit);

  Update(m, Msg{jobDoneMsg{0.25, 1048576}});
  EXPECT_EQ(m.sessionJobs, 2);
  EXPECT_DOUBLE_EQ(m.sessionCredits, 0.25);
  EXPECT_EQ(m.sessionBytes, 1048576);
  EXPECT_EQ(m.activity, "job done · +0.250000 credits");
  EXPECT_TRUE(m.events.empty());  // the agent's own line tells about the job

  // Regression: two huge counts from a hostile server overflowed the total.
  Update(m, Msg{jobDoneMsg{0, INT64_MAX}});
  Update(m, Msg{jobDoneMsg{0, INT64_MAX}});
  EXPECT_EQ(m.sessionBytes, INT64_MAX);
}

TEST(MinerUpdateTest, ProfileErrorKeepsTheLastGoodProfile) {
  model m = makeModel();
  auto good = profileNamed("edge-7");
  Update(m, Msg{profileMsg{good, std::nullopt}});
  EXPECT_EQ(m.profile, good);
  EXPECT_EQ(m.err, "");

  Update(m, Msg{profileMsg{nullptr, support::Error{"/api/node/me 500: down\n"}}});
  EXPECT_EQ(m.profile, good);
  EXPECT_EQ(m.err, "/api/node/me 500: down\n");

  auto next = profileNamed("edge-8");
  Update(m, Msg{profileMsg{next, std::nullopt}});
  EXPECT_EQ(m.profile, next);
  EXPECT_EQ(m.err, "");
}

TEST(MinerUpdateTest, KeysMatchExactly) {
  struct Case {
    const char* name;
    bool quits;
    bool changes;
  } cases[] = {
      {"q", true, true},       {"ctrl+c", true, true}, {"Q", false, false},
      {"P", false, false},     {"R", false, false},    {"alt+p", false, false},
      {"alt+q", false, false}, {"ctrl+q", false, false}, {"", false, false},
      {"pp", false, false},    {"esc", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model m = makeModel();
    const auto cmd = Update(m, key(c.name));
    EXPECT_EQ(cmd.quit, c.quits);
    EXPECT_TRUE(cmd.tasks.empty());
    EXPECT_EQ(m.quitting, c.quits);
    EXPECT_TRUE(m.events.empty());
    EXPECT_EQ(m.activity, "booting miner…");
  }
}

TEST(MinerUpdateTest, TickAsksForTheNextTickAndAProfile) {
  model m = makeModel();
  m.cli = std::make_shared<const client::Client>(client::New("http://127.0.0.1:1", "T"));
  const auto cmd = Update(m, Msg{tickMsg{std::chrono::system_clock::now()}});
  EXPECT_EQ(cmd.tasks.size(), 2u);
  EXPECT_FALSE(cmd.quit);
}

// Commands and the pause and resume requests run on threads of their own against a real server.
class ThreadedMinerCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.on("GET", "/api/node/me",
               reply(200, R"({"name":"edge-7","online_state":"ONLINE"})"));
    server_.on("POST", "/api/node/pause", reply(200, "{}"));
    server_.on("POST", "/api/node/resume", reply(200, "{}"));
    m_.cli = std::make_shared<const client::Client>(client::New(server_.url(), "T"));
  }

  // Waits (generously) until the server has seen `count` requests for `path`.
  bool waitFor(const std::string& path, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (server_.requests(path).size() >= count) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  tideloom::testing::FixtureServer server_;
  model m_ = makeModel();
};

TEST_F(ThreadedMinerCommandsTest, InitFetchesTicksAndBoots) {
  const auto cmd = Init(m_);
  ASSERT_EQ(cmd.tasks.size(), 3u);
  EXPECT_FALSE(cmd.quit);

  const auto fetched = cmd.tasks[0]();
  ASSERT_TRUE(fetched.has_value());
  const auto* p = std::get_if<profileMsg>(&*fetched);
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(p->err.has_value());
  ASSERT_TRUE(p->p);
  EXPECT_EQ(p->p->Name, "edge-7");
  EXPECT_EQ(server_.requests("/api/node/me").at(0).header("X-Node-Token"), "T");

  const auto before = std::chrono::system_clock::now();
  const auto ticked = cmd.tasks[1]();
  ASSERT_TRUE(ticked.has_value());
  const auto* t = std::get_if<tickMsg>(&*ticked);
  ASSERT_NE(t, nullptr);
  EXPECT_GE(t->at - before, 900ms);

  const auto booted = cmd.tasks[2]();
  ASSERT_TRUE(booted.has_value());
  EXPECT_TRUE(std::holds_alternative<bootMsg>(*booted));
}

TEST_F(ThreadedMinerCommandsTest, FailedFetchCarriesTheErrorText) {
  server_.on("GET", "/api/node/me", reply(503, "down\nfor maintenance"));
  const auto fetched = runOnly(fetchProfile(m_.cli));
  ASSERT_TRUE(fetched.has_value());
  const auto* p = std::get_if<profileMsg>(&*fetched);
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(p->p);
  ASSERT_TRUE(p->err.has_value());
  EXPECT_EQ(p->err->message, "/api/node/me 503: down\nfor maintenance");

  Update(m_, *fetched);
  EXPECT_EQ(m_.err, "/api/node/me 503: down\nfor maintenance");
}

TEST_F(ThreadedMinerCommandsTest, EveryPauseAndResumeKeySendsItsRequest) {
  for (const char* k : {"p", "p"}) {
    const auto cmd = Update(m_, key(k));
    EXPECT_EQ(cmd.tasks.size(), 1u);  // the profile fetch
    EXPECT_FALSE(cmd.quit);
    EXPECT_EQ(m_.activity, "paused");
  }
  EXPECT_TRUE(waitFor("/api/node/pause", 2));
  ASSERT_EQ(m_.events.size(), 2u);
  EXPECT_EQ(m_.events[0].substr(8), "  share paused");
  EXPECT_EQ(m_.events[1].substr(8), "  share paused");

  const auto cmd = Update(m_, key("r"));
  EXPECT_EQ(cmd.tasks.size(), 1u);
  EXPECT_EQ(m_.activity, "resumed");
  EXPECT_EQ(m_.events[0].substr(8), "  share resumed");
  EXPECT_TRUE(waitFor("/api/node/resume", 1));
  for (const auto& r : server_.requests()) {
    if (r.path == "/api/node/pause" || r.path == "/api/node/resume") {
      EXPECT_EQ(r.method, "POST");
      EXPECT_EQ(r.header("X-Node-Token"), "T");
    }
  }
  EXPECT_EQ(server_.requests("/api/node/pause").size(), 2u);
}

// A refused pause leaves no trace on the screen: the next profile shows the server's state.
TEST_F(ThreadedMinerCommandsTest, RefusedPauseIsIgnored) {
  server_.on("POST", "/api/node/pause", reply(500, "nope"));
  Update(m_, key("p"));
  EXPECT_TRUE(waitFor("/api/node/pause", 1));
  EXPECT_EQ(m_.err, "");
  EXPECT_EQ(m_.events.size(), 1u);
}

}  // namespace
}  // namespace tideloom::tui
