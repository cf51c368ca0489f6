// Heartbeat, pending jobs and completion: bodies on the wire, status texts, lenient replies.
#include <gtest/gtest.h>

#include "client/client.hpp"
#include "fixtures/fixture_server.hpp"

namespace tideloom::client {
namespace {

using testing::FixtureServer;
using testing::Reply;
using namespace std::chrono_literals;

TEST(ClientAgentTest, HeartbeatBodyOnTheWire) {
  FixtureServer server;
  server.on("POST", "/api/nodes/heartbeat", Reply::of(200, R"({"enabled_state":"PAUSED","n":1})"));
  Json metrics = {{"ram_percent", 50.0}, {"net_tx_bytes", 2000}, {"cpu_percent", 37.5}, {"net_rx_bytes", 1000}};
  auto reply = makeClient(server.url(), "tok", 10s).heartbeat(metrics);
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(support::json::getString(*reply, "enabled_state"), "PAUSED");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, R"({"cpu_percent":37.5,"net_rx_bytes":1000,"net_tx_bytes":2000,"ram_percent":50})");
  EXPECT_EQ(reqs[0].header("Content-Length"), std::to_string(reqs[0].body.size()));
  EXPECT_EQ(reqs[0].header("X-Node-Token"), "tok");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
}

TEST(ClientAgentTest, LenientRepliesOfHeartbeatAndCompletion) {
  struct Case {
    std::string name;
    std::string body;
    size_t heartbeatKeys;
    size_t completionKeys;
  };
  // Only the members the node reads are kept.
  const std::vector<Case> cases = {
      {"empty body", "", 0, 0},
      {"not json", "ok", 0, 0},
      {"a list", "[1]", 0, 0},
      {"null", "null", 0, 0},
      {"a number", "3", 0, 0},
      {"object", R"({"credits":1.5,"x":null,"enabled_state":"PAUSED","verified_bytes":{"a":[1]}})", 1, 2},
      {"members beyond the read ones", R"({"x":1e999,"Credits":2,"credits":[1,2],"credits":3})", 0, 1},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    FixtureServer server;
    server.on("POST", "/api/nodes/heartbeat", Reply::of(200, tc.body));
    server.on("POST", "/api/jobs/j1/complete", Reply::of(200, tc.body));
    auto c = makeClient(server.url(), "tok", 10s);
    auto hb = c.heartbeat(Json::object());
    ASSERT_TRUE(hb);
    EXPECT_TRUE(hb->is_object());
    EXPECT_EQ(hb->size(), tc.heartbeatKeys);
    auto done = c.completeJob("j1", Json{{"success", true}});
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->is_object());
    EXPECT_EQ(done->size(), tc.completionKeys);
  }
}

TEST(ClientAgentTest, StatusTexts) {
  FixtureServer server;
  server.on("POST", "/api/nodes/heartbeat", Reply::of(401, "bad token\n", "text/plain"));
  server.on("GET", "/api/nodes/jobs/pending", Reply::of(500, "{\"e\":1}"));
  server.on("POST", "/api/jobs/j/complete", Reply::of(300, ""));
  auto c = makeClient(server.url(), "tok", 10s);
  auto hb = c.heartbeat(Json::object());
  ASSERT_FALSE(hb);
  EXPECT_EQ(hb.error().message, "heartbeat 401: bad token\n");
  auto pj = c.pendingJobs();
  ASSERT_FALSE(pj);
  EXPECT_EQ(pj.error().message, "pending jobs 500: {\"e\":1}");
  auto cj = c.completeJob("j", Json::object());
  ASSERT_FALSE(cj);
  EXPECT_EQ(cj.error().message, "complete 300: ");
}

TEST(ClientAgentTest, PendingJobsDecoding) {
  struct Case {
    std::string name;
    std::string body;
    bool ok;
    size_t jobs;
    std::string state;
  };
  const std::vector<Case> cases = {
      {"empty body fails", "", false, 0, ""},
      {"no jobs key", R"({"enabled_state":"ENABLED"})", true, 0, "ENABLED"},
      {"jobs without a state", R"({"jobs":[{"id":"a"}]})", true, 1, ""},
      {"bare list fails", R"([{"id":"a"}])", false, 0, ""},
      {"number element fails", R"({"jobs":[1]})", false, 0, ""},
      {"state of the wrong type fails", R"({"enabled_state":1})", false, 0, ""},
      {"order kept", R"({"jobs":[{"id":"a"},{"id":"b"},null],"enabled_state":"ENABLED"})", true, 3, "ENABLED"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    FixtureServer server;
    server.on("GET", "/api/nodes/jobs/pending", Reply::of(200, tc.body));
    auto r = makeClient(server.url(), "tok", 10s).pendingJobs();
    ASSERT_EQ(r.has_value(), tc.ok);
    if (!r) continue;
    EXPECT_EQ(r->jobs.size(), tc.jobs);
    EXPECT_EQ(r->enabledState, tc.state);
    if (tc.jobs >= 2) {
      EXPECT_EQ(support::json::getString(r->jobs[0], "id"), "a");
      EXPECT_EQ(support::json::getString(r->jobs[1], "id"), "b");
    }
  }
  FixtureServer server;
  server.on("GET", "/api/nodes/jobs/pending", Reply::of(200, "{}"));
  ASSERT_TRUE(makeClient(server.url(), "tok", 10s).pendingJobs());
  auto req = server.requests().at(0);
  EXPECT_EQ(req.header("X-Node-Token"), "tok");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_EQ(req.body, "");
}

// A pending job keeps only what the agent reads of it, so that a reply at the cap costs about its
// size: the id, the type and the payload's four transfer keys (in any letter case); a value of
// another type than the agent reads becomes null, which reads the same.
TEST(ClientAgentTest, PendingJobsKeepWhatTheAgentReads) {
  FixtureServer server;
  server.on("GET", "/api/nodes/jobs/pending",
            Reply::of(200, R"({"jobs":[{"status":"x","id":"a","job_type":"TEST_BANDWIDTH","notes":[{"n":[1]}],)"
                           R"("payload":{"DOWNLOAD_URL":"u","download_bytes":5,"extra":[1],"upload_url":{"a":1},)"
                           R"("Upload_Bytes":7}},{"id":{"x":1},"payload":[1]},null]})"));
  auto r = makeClient(server.url(), "tok", 10s).pendingJobs();
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->jobs.size(), 3u);
  std::vector<std::string> seen;
  for (const Json& job : r->jobs) seen.push_back(support::json::encode(job));
  EXPECT_EQ(seen, (std::vector<std::string>{
                      R"({"id":"a","job_type":"TEST_BANDWIDTH","payload":{"DOWNLOAD_URL":"u","Upload_Bytes":7,)"
                      R"("download_bytes":5,"upload_url":null}})",
                      R"({"id":null,"payload":null})", "{}"}));
}

// The id goes into the path as it stands; the wire then gets a valid request line. Regression:
// "a b" failed locally and "üüü" went out as lower-case hex.
TEST(ClientAgentTest, CompletionPathTakesTheIdAsItStands) {
  struct Case {
    std::string id;
    std::string target;  // the request target on the wire
  };
  const std::vector<Case> cases = {
      {"job-1", "/api/jobs/job-1/complete"},
      {"", "/api/jobs//complete"},
      {"a/b", "/api/jobs/a/b/complete"},
      {"x%2Fy", "/api/jobs/x%2Fy/complete"},
      {"a/../b", "/api/jobs/a/../b/complete"},  // dot segments are not resolved away
      {"a b", "/api/jobs/a%20b/complete"},
      {"\xC3\xBC\xC3\xBC\xC3\xBC", "/api/jobs/%C3%BC%C3%BC%C3%BC/complete"},
      {"\"{x}\"", "/api/jobs/%22%7Bx%7D%22/complete"},
      {"100%", "/api/jobs/100%25/complete"},
      {"a?b", "/api/jobs/a?b/complete"},  // "?" starts the query, as in any URL
      {"a#b", "/api/jobs/a"},             // "#" starts the fragment, which is not sent
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.id);
    FixtureServer server;
    server.on("POST", tc.target.substr(0, tc.target.find('?')), Reply::of(200, R"({"credits":2})"));
    Json report = {{"success", true}, {"download_sha256", "ab"}, {"bytes_uploaded", 300}, {"bytes_downloaded", 16}};
    auto r = makeClient(server.url(), "tok", 10s).completeJob(tc.id, report);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(support::json::getNumber(*r, "credits"), 2);
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, tc.target);
    EXPECT_EQ(reqs[0].body, R"({"bytes_downloaded":16,"bytes_uploaded":300,"download_sha256":"ab","success":true})");
  }
}

// Regression: a failure report carried backspace and form feed as \b and \f.
TEST(ClientAgentTest, ReportEscapesEveryControlCharacter) {
  FixtureServer server;
  server.on("POST", "/api/jobs/j/complete", Reply::of(200, "{}"));
  Json report = {{"error", "a\bb\fc\x01<&>"}, {"success", false}};
  ASSERT_TRUE(makeClient(server.url(), "tok", 10s).completeJob("j", report));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].body, R"({"error":"a\u0008b\u000cc\u0001\u003c\u0026\u003e","success":false})");
}

TEST(ClientAgentTest, IdWithControlCharactersIsRefusedBeforeSending) {
  FixtureServer server;
  auto c = makeClient(server.url(), "tok", 10s);
  for (std::string id : {std::string("a\r\nX-Evil: 1"), std::string("a\0b", 3), std::string("a\tb")}) {
    SCOPED_TRACE(id);
    auto r = c.completeJob(id, Json::object());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.ends_with(": URL contains a control character")) << r.error().message;
    for (char ch : r.error().message) EXPECT_GE(static_cast<unsigned char>(ch), 0x20);
  }
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace tideloom::client
