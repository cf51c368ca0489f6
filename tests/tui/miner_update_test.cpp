// The update as a pure function: messages in, the model changed and commands out. Commands are
// run here, inline, against recording services; no server, no thread, no sleep.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "client/client.hpp"
#include "miner_test_support.hpp"

namespace tideloom::tui {
namespace {

using namespace std::chrono_literals;
using minertest::kStart;
using minertest::lines;
using minertest::localTime;
using minertest::makeModel;

Msg key(const char* name) { return Msg{term::KeyMsg{name}}; }

std::shared_ptr<const client::Profile> profileNamed(const std::string& name) {
  client::Profile p;
  p.name = name;
  return std::make_shared<const client::Profile>(p);
}

// Services that record what they were asked to do; fetches answer from a script.
struct Recorder {
  std::vector<std::string> calls;
  std::deque<support::Result<client::Profile>> replies;

  std::shared_ptr<const Services> services() {
    auto s = std::make_shared<Services>();
    s->fetchProfile = [this]() -> support::Result<client::Profile> {
      calls.push_back("fetch");
      if (replies.empty()) return client::Profile{};
      auto r = std::move(replies.front());
      replies.pop_front();
      return r;
    };
    s->pause = [this] { calls.push_back("pause"); };
    s->resume = [this] { calls.push_back("resume"); };
    s->runAgent = [this](ProgramHandle) { calls.push_back("agent"); };
    return s;
  }
};

// Runs a command's tasks in order, as the workers would, and returns their messages.
std::vector<Msg> run(const term::Cmd<Msg>& cmd) {
  std::vector<Msg> out;
  for (const auto& t : cmd.tasks) {
    if (auto msg = t()) out.push_back(std::move(*msg));
  }
  return out;
}

TEST(MinerUpdateTest, StartState) {
  Model m = makeModel();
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
    const Model m = newModel(Options{"http://127.0.0.1:9///", "n", c.given},
                             client::makeClient("http://127.0.0.1:9", "T"), style::ColorProfile::None, kStart);
    EXPECT_EQ(m.opt.interval, c.used);
    EXPECT_EQ(m.opt.serverUrl, "http://127.0.0.1:9///");  // the header shows it as given
    ASSERT_TRUE(m.cli);
    EXPECT_EQ(m.cli->baseUrl(), "http://127.0.0.1:9");
    EXPECT_EQ(m.cli->token(), "T");
    EXPECT_EQ(m.activity, "booting miner…");
    EXPECT_EQ(m.startedAt, kStart);
    EXPECT_EQ(m.now, kStart) << "the first screen shows an uptime of 0s";
    EXPECT_FALSE(m.prog);
    ASSERT_TRUE(m.services);
    EXPECT_TRUE(m.services->fetchProfile && m.services->pause && m.services->resume && m.services->runAgent);
  }
}

TEST(MinerUpdateTest, InitFetchesTicksAndBoots) {
  Recorder rec;
  Model m = makeModel();
  m.services = rec.services();
  rec.replies.push_back(*profileNamed("edge-7"));
  const auto cmd = m.init();
  ASSERT_EQ(cmd.tasks.size(), 2u);
  ASSERT_EQ(cmd.timers.size(), 1u);
  EXPECT_EQ(cmd.timers[0].after, 1s);
  EXPECT_FALSE(cmd.quit);
  const auto msgs = run(cmd);
  ASSERT_EQ(msgs.size(), 2u);
  const auto* p = std::get_if<ProfileMsg>(&msgs[0]);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->p);
  EXPECT_EQ(p->p->name, "edge-7");
  EXPECT_TRUE(std::holds_alternative<BootMsg>(msgs[1]));
  const Msg fired = cmd.timers[0].make(kStart + 1s);
  ASSERT_TRUE(std::holds_alternative<TickMsg>(fired));
  EXPECT_EQ(std::get<TickMsg>(fired).at, kStart + 1s) << "the tick carries the time it fired";
  EXPECT_EQ(rec.calls, std::vector<std::string>{"fetch"});
}

// An agent event is stamped with the time it carries, not with the time the loop took it.
TEST(MinerUpdateTest, ThirteenthEventDropsTheOldest) {
  Model m = makeModel();
  for (int i = 1; i <= 13; ++i) {
    EXPECT_TRUE(m.update(Msg{EventMsg{"line " + std::to_string(i), localTime(9, 0, i)}}).empty());
  }
  ASSERT_EQ(m.events.size(), 12u);
  EXPECT_EQ(m.events.front(), "09:00:13  line 13");
  EXPECT_EQ(m.events.back(), "09:00:02  line 2");
  EXPECT_EQ(m.activity, "line 13");
}

TEST(MinerUpdateTest, PushStampsLocalTime) {
  Model m = makeModel();
  push(m, "hello", localTime(9, 5, 7, 999ms));
  push(m, "now");
  EXPECT_EQ(m.events, (std::vector<std::string>{"12:00:00  now", "09:05:07  hello"})) << "the model's wall clock";
}

TEST(MinerUpdateTest, BootStartsTheBackgroundTaskOnce) {
  Recorder rec;
  Model m = makeModel();
  m.services = rec.services();
  const auto first = m.update(Msg{BootMsg{}});
  EXPECT_TRUE(m.minerStarted);
  EXPECT_TRUE(rec.calls.empty()) << "the update only asks for it";
  EXPECT_TRUE(run(first).empty());
  EXPECT_TRUE(m.update(Msg{BootMsg{}}).empty());
  EXPECT_EQ(rec.calls, std::vector<std::string>{"agent"});
}

TEST(MinerUpdateTest, JobDoneAddsToTheRunAndRefetches) {
  Recorder rec;
  Model m = makeModel();
  m.services = rec.services();
  auto cmd = m.update(Msg{JobDoneMsg{0, 0}});
  EXPECT_EQ(m.sessionJobs, 1);
  EXPECT_EQ(m.sessionCredits, 0);
  EXPECT_EQ(m.activity, "job done · +0.000000 credits");
  EXPECT_FALSE(cmd.quit);
  for (const Msg& msg : run(cmd)) m.update(msg);
  EXPECT_EQ(rec.calls, std::vector<std::string>{"fetch"});

  m.update(Msg{JobDoneMsg{0.25, 1048576}});
  EXPECT_EQ(m.sessionJobs, 2);
  EXPECT_DOUBLE_EQ(m.sessionCredits, 0.25);
  EXPECT_EQ(m.sessionBytes, 1048576);
  EXPECT_EQ(m.activity, "job done · +0.250000 credits");
  EXPECT_TRUE(m.events.empty());  // the agent's own line tells about the job

  // Regression: two huge counts from a hostile server overflowed the total.
  m.update(Msg{JobDoneMsg{0, INT64_MAX}});
  m.update(Msg{JobDoneMsg{0, INT64_MAX}});
  EXPECT_EQ(m.sessionBytes, INT64_MAX);
}

TEST(MinerUpdateTest, ProfileErrorKeepsTheLastGoodProfile) {
  Model m = makeModel();
  auto good = profileNamed("edge-7");
  m.update(Msg{ProfileMsg{good, std::nullopt}});
  EXPECT_EQ(m.profile, good);
  EXPECT_EQ(m.err, "");

  m.update(Msg{ProfileMsg{nullptr, support::Error{support::ErrorKind::HttpStatus, 500, "/api/node/me 500: down\n"}}});
  EXPECT_EQ(m.profile, good);
  EXPECT_EQ(m.err, "/api/node/me 500: down\n");

  m.update(Msg{ProfileMsg{nullptr, support::Error{support::ErrorKind::HttpStatus, 401, "/api/node/me 401: no\n"}}});
  EXPECT_EQ(m.err, "token refused — run tideloom login") << "what mends it, not the server's reply";

  auto next = profileNamed("edge-8");
  m.update(Msg{ProfileMsg{next, std::nullopt}});
  EXPECT_EQ(m.profile, next);
  EXPECT_EQ(m.err, "");
}

TEST(MinerUpdateTest, KeysMatchExactly) {
  struct Case {
    const char* name;
    bool quits;
  } cases[] = {
      {"q", true},      {"ctrl+c", true},  {"Q", false}, {"P", false},  {"R", false},   {"alt+p", false},
      {"alt+q", false}, {"ctrl+q", false}, {"", false},  {"pp", false}, {"esc", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    Model m = makeModel();
    m.services = rec.services();
    const auto cmd = m.update(key(c.name));
    EXPECT_EQ(cmd.quit, c.quits);
    EXPECT_TRUE(cmd.tasks.empty());
    EXPECT_EQ(m.quitting, c.quits);
    EXPECT_TRUE(m.events.empty());
    EXPECT_EQ(m.activity, "booting miner…");
  }
}

TEST(MinerUpdateTest, EveryPauseAndResumeKeySendsItsRequest) {
  Recorder rec;
  Model m = makeModel();
  m.services = rec.services();
  for (const char* k : {"p", "p", "r"}) {
    for (const Msg& msg : run(m.update(key(k)))) m.update(msg);
  }
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"pause", "fetch", "pause", "fetch", "resume", "fetch"}));
  EXPECT_EQ(m.events,
            (std::vector<std::string>{"12:00:00  share resumed", "12:00:00  share paused", "12:00:00  share paused"}));
  EXPECT_EQ(m.activity, "resumed");
  EXPECT_EQ(m.err, "") << "a request's result leaves no trace";
}

// The tick is the view's only clock: the uptime moves when a tick arrives, and only then.
TEST(MinerUpdateTest, TickAsksForTheNextTickAndAProfileAndMovesTheUptime) {
  Recorder rec;
  Model m = makeModel();
  m.services = rec.services();
  const std::string before = m.view();
  EXPECT_NE(lines(before)[13].find("Uptime    0s"), std::string::npos);
  m.update(Msg{term::KeyMsg{"x"}});
  EXPECT_EQ(m.view(), before) << "no message but the tick changes the uptime";

  const auto cmd = m.update(Msg{TickMsg{kStart + 61s}});
  EXPECT_EQ(cmd.timers.size(), 1u);
  EXPECT_EQ(cmd.tasks.size(), 1u);
  run(cmd);
  EXPECT_EQ(rec.calls, std::vector<std::string>{"fetch"});
  EXPECT_NE(lines(m.view())[13].find("Uptime    1m1s"), std::string::npos) << m.view();
}

// Regression: with a silent server every tick started one more fetch (about 120 threads, one per
// pending request). Now one is in flight at most, and a refetch asked for meanwhile runs once.
TEST(MinerUpdateTest, AtMostOneProfileFetchInFlight) {
  Recorder rec;
  Model m = makeModel();
  m.services = rec.services();
  const auto first = m.update(Msg{TickMsg{}});
  ASSERT_EQ(first.tasks.size(), 1u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(m.update(Msg{TickMsg{}}).tasks.empty()) << "tick " << i;
  }
  EXPECT_TRUE(m.update(Msg{JobDoneMsg{1, 1}}).tasks.empty());
  EXPECT_EQ(m.update(key("p")).tasks.size(), 1u) << "the pause request only";

  const auto replies = run(first);
  ASSERT_EQ(replies.size(), 1u);
  const auto again = m.update(replies[0]);
  ASSERT_EQ(again.tasks.size(), 1u) << "the refetch asked for meanwhile, once";
  const auto last = run(again);
  EXPECT_TRUE(m.update(last.at(0)).tasks.empty()) << "nothing more was asked for";
  EXPECT_EQ(m.update(Msg{TickMsg{}}).tasks.size(), 1u) << "the next tick fetches again";
}

TEST(MinerUpdateTest, WindowSizeIsRemembered) {
  Model m = makeModel();
  EXPECT_TRUE(m.update(Msg{term::WindowSizeMsg{80, 24}}).empty());
  EXPECT_EQ(m.rows, 24);
}

}  // namespace
}  // namespace tideloom::tui
