// One heartbeat cycle against a loopback server, on a known metrics sample.
#include "agent/cycle.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/core.h>

#include "fixtures/fixture_server.hpp"
#include "recorder.hpp"
#include "replies.hpp"

namespace tideloom::agent {
namespace {

using testing::file;
using testing::FixtureServer;
using testing::Recorder;
using testing::Reply;
using testing::reply;

constexpr const char* kHeartbeat = "/api/nodes/heartbeat";
constexpr const char* kPending = "/api/nodes/jobs/pending";

// Sets up the routes a successful cycle needs: heartbeat, download, upload and the completion
// reports of j1 and j2. The pending list has no default, so a test that gets past the heartbeat
// sets it first.
class CycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.on("POST", kHeartbeat, reply(R"({"enabled_state":"ENABLED"})"));
    server_.on("GET", "/files/abc", file("abc"));
    server_.on("POST", "/upload", reply(R"({"received_bytes":3})"));
    server_.on("POST", "/api/jobs/j1/complete", reply(R"({"credits":0.5,"verified_bytes":3})"));
    server_.on("POST", "/api/jobs/j2/complete", reply(R"({"credits":1,"verified_bytes":3})"));
  }

  // A pending-jobs reply listing `jobs` (JSON text of the list) under `state` (JSON text or "").
  void pending(const std::string& jobs, const std::string& stateMember) {
    // An empty state member leaves out the comma too: pending("[]", "") serves {"jobs":[]}, which
    // is how a test leaves the state out of the reply.
    std::string body = "{\"jobs\":" + jobs + (stateMember.empty() ? "" : "," + stateMember) + "}";
    server_.on("GET", kPending, reply(body));
  }
  // A job that succeeds against the default routes: its three bytes each way match the served
  // "abc" and the upload reply's received_bytes of 3. The id has to have a completion route of its
  // own. Doubled braces are fmt's escape for a single one.
  std::string goodJob(const std::string& id) const {
    return fmt::format(R"({{"id":"{}","job_type":"TEST_BANDWIDTH","payload":{{"download_bytes":3,"upload_bytes":3,)"
                       R"("download_url":"{}/files/abc","upload_url":"{}/upload"}}}})",
                       id, server_.url(), server_.url());
  }

  // The fixed sample makes the heartbeat body predictable to the byte. Lines and steps collect in
  // rec_, which is not emptied between calls within one test.
  void runCycle() {
    cycle(
        cli_, [] { return sysinfo::Sample{.cpu = 37.5, .ram = 50, .rxBytes = 1000, .txBytes = 2000}; },
        rec_.reporter());
  }

  // Declared before cli_, whose initializer needs the server's URL; members are initialized in
  // declaration order.
  FixtureServer server_;
  client::Client cli_ = client::makeClient(server_.url(), "tok", std::chrono::seconds(20));
  Recorder rec_;
};

TEST_F(CycleTest, HeartbeatCarriesTheSampleThenJobsRunInListOrder) {
  pending("[" + goodJob("j1") + "," + goodJob("j2") + "]", R"("enabled_state":"ENABLED")");
  runCycle();

  auto reqs = server_.requests();
  // Stops the test here if requests are missing, since the checks below index the first two.
  ASSERT_GE(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, kHeartbeat);
  // Compared as text, so the order of the keys and the form of the numbers are pinned as well as
  // the values.
  EXPECT_EQ(reqs[0].body, R"({"cpu_percent":37.5,"net_rx_bytes":1000,"net_tx_bytes":2000,"ram_percent":50})");
  EXPECT_EQ(reqs[0].header("X-Node-Token"), "tok");
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[1].path, kPending);
  // The jobDone entry stands between a job's done line and the next job's first line, so the
  // callback is shown to run before j2 starts.
  EXPECT_EQ(rec_.lines(), (std::vector<std::string>{
                              "job j1 · TEST_BANDWIDTH ↓3 ↑3",
                              "job j1 done · +0.500000 credits · 3 B verified",
                              Recorder::jobDone("j1", 0.5, 3),
                              "job j2 · TEST_BANDWIDTH ↓3 ↑3",
                              "job j2 done · +1.000000 credits · 3 B verified",
                              Recorder::jobDone("j2", 1, 3),
                          }));
}

TEST_F(CycleTest, AFailedJobDoesNotEndTheCycle) {
  // The payload gives no byte counts, hence the zeros in its first line, and its download path has
  // no route, hence the 404.
  std::string broken =
      R"({"id":"j0","job_type":"TEST_BANDWIDTH","payload":{"download_url":")" + server_.url() + R"(/files/missing"}})";
  std::string skipped = R"({"id":"jx","job_type":"other"})";
  // The failing and the unsupported job come before the good one, so j1 completes only if the
  // cycle carries on past both.
  pending("[" + broken + "," + skipped + "," + goodJob("j1") + "]", R"("enabled_state":"ENABLED")");
  runCycle();
  EXPECT_EQ(rec_.lines(), (std::vector<std::string>{
                              "job j0 · TEST_BANDWIDTH ↓0 ↑0",
                              "job j0 failed: download status 404",
                              "skip unsupported job other",
                              "job j1 · TEST_BANDWIDTH ↓3 ↑3",
                              "job j1 done · +0.500000 credits · 3 B verified",
                              Recorder::jobDone("j1", 0.5, 3),
                          }));
}

// Looks at the heartbeat's own state. A cycle that is not paused is recognized by its single
// request for the pending list, and the empty list keeps job lines out of the result.
TEST_F(CycleTest, OnlyTheExactPausedStringSkipsTheJobs) {
  pending("[]", R"("enabled_state":"ENABLED")");
  struct Case {
    const char* name;
    Reply heartbeat;
    bool paused;
  } cases[] = {
      {"paused", reply(R"({"enabled_state":"PAUSED"})"), true},
      {"paused with other keys", reply(R"({"credits":3,"enabled_state":"PAUSED"})"), true},
      {"lower case", reply(R"({"enabled_state":"paused"})"), false},
      {"blank around", reply(R"({"enabled_state":"PAUSED "})"), false},
      {"a number", reply(R"({"enabled_state":1})"), false},
      {"null", reply(R"({"enabled_state":null})"), false},
      {"no such key", reply(R"({"state":"PAUSED"})"), false},
      {"not an object", reply(R"(["PAUSED"])"), false},
      {"a string document", reply(R"("PAUSED")"), false},
      {"empty body", reply(""), false},
      {"not JSON",
       [] {
         // A body of bare PAUSED without quotes is not a JSON document, so the word alone must not
         // count as a pause.
         Reply r = reply("PAUSED");
         r.contentType = "text/plain";
         return r;
       }(),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the requests recorded by the previous case, so the counts below start from zero. The
    // pending route set before the loop stays in use.
    server_.clear();
    server_.on("POST", kHeartbeat, c.heartbeat);
    // A new recorder for each case, so that lines from an earlier one cannot satisfy or spoil the
    // comparison.
    Recorder rec;
    cycle(
        cli_, [] { return sysinfo::Sample{}; }, rec.reporter());
    EXPECT_EQ(server_.requests(kPending).size(), c.paused ? 0u : 1u);
    EXPECT_EQ(rec.lines(), c.paused ? std::vector<std::string>{"server PAUSED — skipping jobs (tideloom resume)"}
                                    : std::vector<std::string>{});
  }
}

// The heartbeat answers ENABLED in all of these cases, so it is the state beside the job list that
// holds the job back. A missing or unknown state counts as not enabled.
TEST_F(CycleTest, JobsRunOnlyUnderTheEnabledState) {
  struct Case {
    const char* name;
    std::string stateMember;
  } cases[] = {
      {"paused", R"("enabled_state":"PAUSED")"},
      {"empty", R"("enabled_state":"")"},
      {"missing", ""},
      {"null", R"("enabled_state":null)"},
      {"lower case", R"("enabled_state":"enabled")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear();
    // The list holds a runnable job, so a cycle that ignored the state would show up as extra
    // requests and lines.
    pending("[" + goodJob("j1") + "]", c.stateMember);
    runCycle();
    EXPECT_EQ(server_.requests().size(), 2u);  // heartbeat and pending, nothing more
    EXPECT_TRUE(rec_.lines().empty());
  }
}

// Covers failures of the heartbeat and of the pending list, where the cycle ends with one line.
// The request count shows where it stopped: 1 when the heartbeat failed and the list was not asked
// for, 2 when the list itself failed.
TEST_F(CycleTest, EachFailureIsOneLine) {
  struct Case {
    const char* name;
    Reply heartbeat;
    Reply pendingReply;
    // Exact where the text is built from the status and body served; for decoding errors the
    // wording after the prefix is left open.
    std::string line;  // "" pins only the prefix below
    std::string prefix;
    size_t requests;
    support::ErrorKind kind;  // what the failure's step carries
  } cases[] = {
      {"heartbeat rejected", reply("oops", 500), reply(""), "heartbeat error: heartbeat 500: oops", "", 1,
       support::ErrorKind::HttpStatus},
      {"pending rejected", reply("{}"), reply("down", 503), "pending jobs: pending jobs 503: down", "", 2,
       support::ErrorKind::HttpStatus},
      {"pending not decodable", reply("{}"), reply(""), "", "pending jobs: ", 2, support::ErrorKind::Decode},
      {"pending jobs not a list", reply("{}"), reply(R"({"jobs":5,"enabled_state":"ENABLED"})"), "",
       "pending jobs: ", 2, support::ErrorKind::Decode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear();
    server_.on("POST", kHeartbeat, c.heartbeat);
    server_.on("GET", kPending, c.pendingReply);
    Recorder rec;
    cycle(
        cli_, [] { return sysinfo::Sample{}; }, rec.reporter());
    auto lines = rec.lines();
    ASSERT_EQ(lines.size(), 1u);
    if (!c.line.empty()) {
      EXPECT_EQ(lines[0], c.line);
    }
    EXPECT_TRUE(lines[0].starts_with(c.line.empty() ? c.prefix : c.line)) << lines[0];
    // For the decoding cases this demands some detail after "pending jobs: "; with an empty prefix
    // it asks only for a line that is not empty.
    EXPECT_GT(lines[0].size(), c.prefix.size());
    EXPECT_EQ(server_.requests().size(), c.requests);
    // The failure is the last step reported, as nothing follows it in the cycle.
    const auto failure = rec.progress().back();
    ASSERT_TRUE(failure.error.has_value());
    EXPECT_EQ(failure.error->kind, c.kind);
  }
}

// Every request of a cycle ends in a typed step, so a watchdog sees progress at least once per
// request time-out; steps with a line carry that line and the job's full id.
TEST_F(CycleTest, EveryRequestEndsInATypedStep) {
  std::string broken = R"({"id":"j0-long-id","job_type":"TEST_BANDWIDTH","payload":{"download_url":")" + server_.url() +
                       R"(/files/missing"}})";
  std::string skipped = R"({"id":"jx","job_type":"other"})";
  // j3 downloads and uploads normally and fails only at its report, which separates CompleteFailed
  // from the JobFailed of j0.
  server_.on("POST", "/api/jobs/j3/complete", reply("gone", 410));
  pending("[" + broken + "," + skipped + "," + goodJob("j1") + "," + goodJob("j3") + "]",
          R"("enabled_state":"ENABLED")");
  runCycle();

  using enum Step;
  // Of these 14 steps, the three JobStarted and the one JobSkipped stand for no request, which
  // leaves the 10 requests counted below. A job's last request is told by its closing step instead
  // of a RequestEnded.
  const std::vector<Step> want = {
      HeartbeatOk, SharingOn,    JobStarted,   RequestEnded,   JobFailed,  // download 404, failure report
      JobSkipped,  JobStarted,   RequestEnded, RequestEnded,   JobDone,    // download, upload, report
      JobStarted,  RequestEnded, RequestEnded, CompleteFailed,
  };
  EXPECT_EQ(rec_.steps(), want);
  // One step per request: heartbeat, pending, 2 for j0 (download, failure report), 3 each for j1, j3.
  EXPECT_EQ(server_.requests().size(), 10u);

  std::vector<std::string> lines;
  for (const Progress& p : rec_.progress()) {
    if (!p.line.empty()) lines.push_back(p.line);
  }
  // The recorder keeps jobDone callbacks among its lines; with those filtered out, the event lines
  // must equal the steps' lines in text and order.
  std::vector<std::string> events;
  for (const std::string& l : rec_.lines()) {
    if (!l.starts_with("jobDone(")) events.push_back(l);
  }
  EXPECT_EQ(lines, events);

  // The indexes below are positions in the expected step list: 4 is JobFailed, 5 JobSkipped, 9
  // JobDone and 13 CompleteFailed.
  const auto progress = rec_.progress();
  EXPECT_EQ(progress[4].jobId, "j0-long-id");
  EXPECT_EQ(progress[5].jobId, "jx");
  EXPECT_EQ(progress[9].jobId, "j1");
  EXPECT_EQ(progress[9].credits, 0.5);
  EXPECT_EQ(progress[9].verifiedBytes, 3);
  EXPECT_EQ(progress[13].jobId, "j3");
  // The failed requests carry what went wrong; no other step does.
  for (size_t n = 0; n < progress.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(progress[n].error.has_value(), progress[n].step == JobFailed || progress[n].step == CompleteFailed);
  }
  // Both errors must be present before they are dereferenced below.
  ASSERT_TRUE(progress[4].error.has_value() && progress[13].error.has_value());
  EXPECT_EQ(progress[4].error->status, 404);
  EXPECT_EQ(progress[13].error->status, 410);
}

// A refused token used to be told as the server's reply ("heartbeat 401: no"), which says nothing
// of what mends it; other statuses keep the server's words.
TEST_F(CycleTest, HeartbeatAndSharingSteps) {
  // Both 401 cases expect this same text after their own prefix, while the 403 case keeps the
  // status and the server's body.
  const std::string refusedLine = "token refused — run tideloom login";
  struct Case {
    const char* name;
    Reply heartbeat;
    Reply pendingJobs;
    std::vector<Step> steps;
    std::vector<std::string> lines;
  } cases[] = {
      {"enabled",
       reply("{}"),
       reply(R"({"jobs":[],"enabled_state":"ENABLED"})"),
       {Step::HeartbeatOk, Step::SharingOn},
       {}},
      {"list paused",
       reply("{}"),
       reply(R"({"jobs":[],"enabled_state":"PAUSED"})"),
       {Step::HeartbeatOk, Step::SharingOff},
       {}},
      {"heartbeat paused",
       reply(R"({"enabled_state":"PAUSED"})"),
       reply(R"({"jobs":[]})"),
       {Step::HeartbeatOk, Step::ServerPaused},
       {"server PAUSED — skipping jobs (tideloom resume)"}},
      {"heartbeat refused",
       reply("no", 401),
       reply(R"({"jobs":[]})"),
       {Step::HeartbeatFailed},
       {"heartbeat error: " + refusedLine}},
      {"heartbeat forbidden",
       reply("no", 403),
       reply(R"({"jobs":[]})"),
       {Step::HeartbeatFailed},
       {"heartbeat error: heartbeat 403: no"}},
      {"pending refused",
       reply("{}"),
       reply("no", 401),
       {Step::HeartbeatOk, Step::PendingFailed},
       {"pending jobs: " + refusedLine}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear();
    server_.on("POST", kHeartbeat, c.heartbeat);
    server_.on("GET", kPending, c.pendingJobs);
    Recorder rec;
    cycle(
        cli_, [] { return sysinfo::Sample{}; }, rec.reporter());
    // The whole list is compared, so a heartbeat that fails or reports a pause must be the last
    // step, with no sharing step after it.
    EXPECT_EQ(rec.steps(), c.steps);
    EXPECT_EQ(rec.lines(), c.lines);
  }
}

TEST(HeartbeatBodyTest, CountsAreIntegersAndFiguresDoubles) {
  // INT64_MAX cannot be held exactly by a double, so a count that passed through one would come
  // out changed in the encoded text.
  client::Json body = heartbeatBody({.cpu = 4, .ram = 12.25, .rxBytes = INT64_MAX, .txBytes = 0});
  // The type is checked apart from the text, because a cpu of 4 is encoded as plain 4 and would
  // look the same as an integer.
  EXPECT_TRUE(body["cpu_percent"].is_number_float());
  EXPECT_TRUE(body["ram_percent"].is_number_float());
  EXPECT_TRUE(body["net_rx_bytes"].is_number_integer());
  EXPECT_EQ(support::json::encode(body),
            R"({"cpu_percent":4,"net_rx_bytes":9223372036854775807,"net_tx_bytes":0,"ram_percent":12.25})");
}

}  // namespace
}  // namespace tideloom::agent
