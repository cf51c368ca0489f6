// The API exchange as the server sees it, and the account endpoints' decoding.
#include <strings.h>

#include <gtest/gtest.h>

#include "client/client.hpp"
#include "client/raw_capture.hpp"
#include "fixtures/fixture_server.hpp"

namespace tideloom::client {
namespace {

using testing::FixtureServer;
using testing::RecordedRequest;
using testing::Reply;
using namespace std::chrono_literals;

Client clientFor(const FixtureServer& server, std::string token = "tok-123") {
  return makeClient(server.url(), std::move(token), 10s);
}

// Only these headers of ours; the rest are the transport's own defaults.
void expectApiHeaders(const RecordedRequest& r, const std::string& token) {
  EXPECT_EQ(r.headerCount("X-Node-Token"), 1u);
  EXPECT_EQ(r.header("X-Node-Token"), token);
  EXPECT_EQ(r.headerCount("Content-Type"), 1u);
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.headerCount("Expect"), 0u);
  const std::vector<std::string> allowed = {"Host",         "Accept",         "Accept-Encoding", "Content-Type",
                                            "X-Node-Token", "Content-Length", "User-Agent"};
  for (const auto& [name, value] : r.headers) {
    bool known = false;
    for (const auto& a : allowed) known = known || strcasecmp(a.c_str(), name.c_str()) == 0;
    EXPECT_TRUE(known) << "unexpected header " << name << ": " << value;
  }
}

TEST(ClientExchangeTest, EveryCallCarriesTokenAndJsonContentType) {
  FixtureServer server;
  server.on("GET", "/api/node/me", Reply::of(200, "{}"));
  server.on("GET", "/api/node/jobs", Reply::of(200, "{}"));
  server.on("GET", "/api/node/rewards", Reply::of(200, "{}"));
  server.on("POST", "/api/node/pause", Reply::of(200, ""));
  server.on("POST", "/api/node/resume", Reply::of(200, ""));
  auto c = clientFor(server);
  ASSERT_TRUE(c.me());
  ASSERT_TRUE(c.myJobs());
  ASSERT_TRUE(c.myRewards());
  ASSERT_TRUE(c.pause());
  ASSERT_TRUE(c.resume());

  struct Want {
    std::string method, path;
  };
  const std::vector<Want> want = {{"GET", "/api/node/me"},
                                  {"GET", "/api/node/jobs"},
                                  {"GET", "/api/node/rewards"},
                                  {"POST", "/api/node/pause"},
                                  {"POST", "/api/node/resume"}};
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].path);
    EXPECT_EQ(reqs[i].method, want[i].method);
    EXPECT_EQ(reqs[i].path, want[i].path);  // no query added
    expectApiHeaders(reqs[i], "tok-123");
    if (want[i].method == "POST") {
      EXPECT_EQ(reqs[i].body, "{}");
      EXPECT_EQ(reqs[i].header("Content-Length"), "2");
    } else {
      EXPECT_EQ(reqs[i].body, "");
      EXPECT_EQ(reqs[i].headerCount("Content-Length"), 0u);
    }
  }
}

TEST(ClientExchangeTest, RequestHeadOnTheWire) {
  struct Case {
    std::string name;
    std::string token;
    std::string tokenLine;
  };
  const std::vector<Case> cases = {
      {"token", "tok-123", "X-Node-Token: tok-123\r\n"},
      {"empty token is still sent", "", "X-Node-Token:\r\n"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    RawCapture raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    ASSERT_TRUE(makeClient(raw.url(), tc.token, 10s).me());
    std::string head = raw.head();
    EXPECT_TRUE(head.starts_with("GET /api/node/me HTTP/1.1\r\n")) << head;
    EXPECT_NE(head.find(tc.tokenLine), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Type: application/json\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("Expect"), std::string::npos) << head;
  }
}

TEST(ClientExchangeTest, TokenWithLineBreakIsRefusedBeforeSending) {
  FixtureServer server;
  auto r = clientFor(server, "tok\r\nX-Evil: 1").me();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("line break"), std::string::npos) << r.error().message;
  EXPECT_TRUE(server.requests().empty());
}

TEST(ClientExchangeTest, PathIsAppendedToTheBaseAsItStands) {
  FixtureServer server;
  server.on("GET", "/prefix/api/node/me", Reply::of(200, "{}"));
  ASSERT_TRUE(makeClient(server.url() + "/prefix", "t", 10s).me());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/prefix/api/node/me");
}

TEST(ClientExchangeTest, StatusRuleAndErrorText) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    bool ok;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"299 is success", 299, "{}", true, ""},
      {"300 fails", 300, "moved", false, "/api/node/jobs 300: moved"},
      {"404 keeps the whole body and its newline", 404, "not found\n", false, "/api/node/jobs 404: not found\n"},
      {"500 with an empty body", 500, "", false, "/api/node/jobs 500: "},
      {"body is not trimmed", 503, "  a\r\n b \n\n", false, "/api/node/jobs 503:   a\r\n b \n\n"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    FixtureServer server;
    server.on("GET", "/api/node/jobs", Reply::of(tc.status, tc.body, "text/plain"));
    auto r = clientFor(server).myJobs();
    EXPECT_EQ(r.has_value(), tc.ok);
    if (!tc.ok && !r) {
      EXPECT_EQ(r.error().message, tc.error);
    }
  }
}

TEST(ClientExchangeTest, PauseAndResumeIgnoreTheBodyButNotTheStatus) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string error;  // "" = success
  };
  const std::vector<Case> cases = {
      {"204 empty", 204, "", ""},
      {"200 not json", 200, "<html>ok</html>", ""},
      {"200 list", 200, "[1,2]", ""},
      {"409", 409, "{\"error\":\"busy\"}", " 409: {\"error\":\"busy\"}"},
  };
  for (const auto& tc : cases) {
    for (std::string which : {"pause", "resume"}) {
      SCOPED_TRACE(tc.name + " " + which);
      FixtureServer server;
      server.on("POST", "/api/node/" + which, Reply::of(tc.status, tc.body));
      auto c = clientFor(server);
      auto st = which == "pause" ? c.pause() : c.resume();
      EXPECT_EQ(st.has_value(), tc.error.empty());
      if (!st) {
        EXPECT_EQ(st.error().message, "/api/node/" + which + tc.error);
      }
    }
  }
}

TEST(ClientMeTest, DecodesTheProfile) {
  FixtureServer server;
  server.on("GET", "/api/node/me", Reply::of(200, R"({
    "node_id": "n-1", "name": "box", "enabled_state": "ENABLED", "online_state": "ONLINE",
    "max_bandwidth_mbps": 100, "jobs_total": 12, "jobs_completed": 10, "jobs_failed": 2,
    "verified_bytes": 9007199254740993, "credits": 12.75, "level": 3, "level_title": "Tide",
    "xp": 150.5, "xp_next": 300, "progress": 0.5, "last_cpu_percent": 12.5, "last_ram_percent": 40,
    "unknown": {"x": 1}})"));
  auto p = clientFor(server).me();
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->nodeId, "n-1");
  EXPECT_EQ(p->name, "box");
  EXPECT_EQ(p->enabledState, "ENABLED");
  EXPECT_EQ(p->onlineState, "ONLINE");
  EXPECT_EQ(p->maxBandwidthMbps, 100);
  EXPECT_EQ(p->jobsTotal, 12);
  EXPECT_EQ(p->jobsCompleted, 10);
  EXPECT_EQ(p->jobsFailed, 2);
  EXPECT_EQ(p->verifiedBytes, 9007199254740993);  // exact, not through a double
  EXPECT_EQ(p->credits, 12.75);
  EXPECT_EQ(p->level, 3);
  EXPECT_EQ(p->levelTitle, "Tide");
  EXPECT_EQ(p->xp, 150.5);
  EXPECT_EQ(p->xpNext, 300);
  EXPECT_EQ(p->progress, 0.5);
  EXPECT_EQ(p->lastCpu, 12.5);
  EXPECT_EQ(p->lastRam, 40);
}

TEST(ClientMeTest, DecodeRules) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    bool ok;
    std::optional<double> lastCpu;
    std::string nameField;
  };
  const std::vector<Case> cases = {
      {"null document: empty profile", 200, "null", true, std::nullopt, ""},
      {"204 empty body: decode error", 204, "", false, std::nullopt, ""},
      {"not json", 200, "<html>", false, std::nullopt, ""},
      {"fraction in an unshown integer field", 200, R"({"max_bandwidth_mbps":12.5})", false, std::nullopt, ""},
      {"string for a number", 200, R"({"credits":"5"})", false, std::nullopt, ""},
      {"last_cpu_percent missing", 200, R"({"name":"a"})", true, std::nullopt, "a"},
      {"last_cpu_percent null", 200, R"({"last_cpu_percent":null})", true, std::nullopt, ""},
      {"last_cpu_percent zero", 200, R"({"last_cpu_percent":0})", true, 0.0, ""},
      {"letter case and last key wins", 200, R"({"name":"a","NAME":"b"})", true, std::nullopt, "b"},
      {"exact key beats a case variant", 200, R"({"NAME":"b","name":"a"})", true, std::nullopt, "a"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    FixtureServer server;
    server.on("GET", "/api/node/me", Reply::of(tc.status, tc.body));
    auto p = clientFor(server).me();
    ASSERT_EQ(p.has_value(), tc.ok) << (p ? "" : p.error().message);
    if (!p) continue;
    EXPECT_EQ(p->lastCpu, tc.lastCpu);
    EXPECT_EQ(p->name, tc.nameField);
  }
}

TEST(ClientListsTest, JobsEnvelope) {
  struct Case {
    std::string name;
    std::string body;
    bool ok;
    size_t count;
  };
  const std::vector<Case> cases = {
      {"empty object", "{}", true, 0},
      {"jobs null", R"({"jobs":null})", true, 0},
      {"bare list", R"([{"id":"a"}])", false, 0},
      {"number element", R"({"jobs":[{"id":"a"},3]})", false, 0},
      {"null element is an item without keys", R"({"jobs":[null,{"id":"b"}]})", true, 2},
      {"jobs not a list", R"({"jobs":{"id":"a"}})", false, 0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    FixtureServer server;
    server.on("GET", "/api/node/jobs", Reply::of(200, tc.body));
    auto jobs = clientFor(server).myJobs();
    ASSERT_EQ(jobs.has_value(), tc.ok);
    if (jobs) {
      EXPECT_EQ(jobs->size(), tc.count);
    }
  }
}

TEST(ClientListsTest, JobItemsAreOpenMaps) {
  FixtureServer server;
  server.on(
      "GET", "/api/node/jobs",
      Reply::of(200, R"({"jobs":[{"id":7,"job_type":"TEST_BANDWIDTH","status":"FAILED","created_at":"t"},null]})"));
  auto jobs = clientFor(server).myJobs();
  ASSERT_TRUE(jobs);
  ASSERT_EQ(jobs->size(), 2u);
  EXPECT_EQ(support::json::getString((*jobs)[0], "id"), "");  // a number reads as empty
  EXPECT_EQ(support::json::getString((*jobs)[0], "job_type"), "TEST_BANDWIDTH");
  EXPECT_EQ(support::json::getString((*jobs)[0], "status"), "FAILED");
  EXPECT_EQ(support::json::getString((*jobs)[1], "id"), "");
}

TEST(ClientListsTest, RewardsEnvelope) {
  struct Case {
    std::string name;
    std::string body;
    bool ok;
    double credits;
    size_t count;
  };
  const std::vector<Case> cases = {
      {"full", R"({"credits":12.5,"rewards":[{"job_id":"j","credits":1.5,"verified_bytes":100}]})", true, 12.5, 1},
      {"no credits", R"({"rewards":[]})", true, 0, 0},
      {"credits as a string", R"({"credits":"12"})", false, 0, 0},
      {"rewards with a string element", R"({"rewards":["x"]})", false, 0, 0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    FixtureServer server;
    server.on("GET", "/api/node/rewards", Reply::of(200, tc.body));
    auto r = clientFor(server).myRewards();
    ASSERT_EQ(r.has_value(), tc.ok);
    if (!r) continue;
    EXPECT_EQ(r->credits, tc.credits);
    EXPECT_EQ(r->items.size(), tc.count);
  }
}

}  // namespace
}  // namespace tideloom::client
