// The built program against job and reward lists of a node with a long history, shaped as the
// dev server sends them. Regression: a 2 MiB reply cap refused lists of more than about sixteen
// thousand items.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/run_binary.hpp"
#include "fixtures/fixture_server.hpp"

namespace tideloom::testing {
namespace {

// Items of one length each, so that the n-th item of a --json document has a known offset.
std::string jobId(size_t i) {
  char id[40];
  std::snprintf(id, sizeof id, "%08zx-7d1c-4e2a-9b3f-%012zx", i, i * 7919);
  return id;
}
std::string jobItem(size_t i) {
  return R"({"created_at":"2026-12-19T15:27:17Z","id":")" + jobId(i) + R"(","job_type":"TEST_BANDWIDTH","status":")" +
         (i % 10 == 3 ? "CANCELLED" : "COMPLETED") + "\"}";
}
std::string rewardItem(size_t i) {
  return R"({"created_at":"2026-12-19T15:27:17Z","credits":0.03125,"job_id":")" + jobId(i) +
         R"(","verified_bytes":33554432})";
}

class LongListsTest : public ::testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& args) {
    return runTideloom(
        args, home_.path(),
        {{"APPDATA", (home_.path() / "appdata").string()}, {"SERVER_URL", server_.url()}, {"NODE_TOKEN", "tok-1"}});
  }
  void serve(size_t jobs, size_t rewards) {
    server_.on("GET", "/api/node/jobs", Reply::list(R"({"jobs":[)", jobItem, jobs, "]}"));
    server_.on("GET", "/api/node/rewards", Reply::list(R"({"credits":812.5,"rewards":[)", rewardItem, rewards, "]}"));
  }

  // The table: title, header, the first 25 items in order, the count of the rest.
  static void expectJobsTable(const RunResult& r, size_t items) {
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.err, "");
    std::string want = "JOBS\nID         TYPE             STATUS       CREATED\n";
    for (size_t i = 0; i < 25; ++i) {
      want += jobId(i).substr(0, 8) + "   TEST_BANDWIDTH   " + (i % 10 == 3 ? "CANCELLED   " : "COMPLETED   ") +
              " 2026-12-19T15:27:17Z\n";
    }
    want += "… " + std::to_string(items - 25) + " more\n";
    EXPECT_EQ(r.out, want);
  }

  // --json: the items exactly as the server sent them (they are in the encoder's own form).
  static void expectJobsDocument(const RunResult& r, size_t items) {
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string head = R"({"jobs":[)";
    const size_t length = jobItem(0).size();
    ASSERT_EQ(r.out.size(), head.size() + items * (length + 1) - 1 + 3);
    EXPECT_EQ(r.out.compare(0, head.size(), head), 0);
    size_t wrong = 0;
    for (size_t i = 0; i < items; ++i) {
      const size_t at = head.size() + i * (length + 1);
      wrong += r.out.compare(at, length, jobItem(i)) != 0 || r.out[at + length] != (i + 1 < items ? ',' : ']');
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(r.out.substr(r.out.size() - 3), "]}\n");
  }

  static void expectRewards(const RunResult& r) {
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string want = "REWARDS\nTotal credits 812.500000\n\nJOB             CREDITS     VERIFIED WHEN\n";
    for (size_t i = 0; i < 25; ++i)
      want += jobId(i).substr(0, 8) + "       0.031250    32.00 MiB 2026-12-19T15:27:17Z\n";
    EXPECT_EQ(r.out, want);
  }

  FixtureServer server_;
  TempDir home_;
};

TEST_F(LongListsTest, SeventeenThousandItems) {
  constexpr size_t kItems = 17000;
  serve(kItems, kItems);
  expectJobsTable(run({"jobs"}), kItems);
  expectJobsDocument(run({"jobs", "--json"}), kItems);
  expectRewards(run({"rewards"}));
  std::string rewards = R"({"credits":812.5,"rewards":[)";
  for (size_t i = 0; i < kItems; ++i) rewards += (i > 0 ? "," : "") + rewardItem(i);
  const RunResult r = run({"rewards", "--json"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out == rewards + "]}\n") << r.out.substr(0, 200);
}

TEST_F(LongListsTest, TwoMillionItems) {
  constexpr size_t kItems = 2000000;
  serve(kItems, kItems);
  expectJobsTable(run({"jobs"}), kItems);
  expectJobsDocument(run({"jobs", "--json"}), kItems);
  expectRewards(run({"rewards"}));
}

// The list's members in the server's order and case, a repeated list and a late total: --json
// writes what the decoded reply holds, as for a short reply.
TEST_F(LongListsTest, JsonOfALongListFollowsTheDecodingRules) {
  server_.on("GET", "/api/node/rewards",
             Reply::list(R"({"rewards":[{"a":1}],"Rewards":[)", rewardItem, 20000, R"(],"credits":-0})"));
  const RunResult r = run({"rewards", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string want = R"({"credits":-0,"rewards":[)";
  for (size_t i = 0; i < 20000; ++i) want += (i > 0 ? "," : "") + rewardItem(i);
  EXPECT_TRUE(r.out == want + "]}\n") << r.out.substr(0, 200);
}

// A long list that goes wrong near its end prints nothing but the failure line.
TEST_F(LongListsTest, AFailureAfterManyItemsPrintsOnlyTheFailure) {
  server_.on("GET", "/api/node/jobs", Reply::list(R"({"jobs":[)", jobItem, 30000, ",7]}"));
  for (const auto& args : std::vector<std::vector<std::string>>{{"jobs"}, {"jobs", "--json"}}) {
    const RunResult r = run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "✗ json: cannot decode list holding number 7 into list-of-objects field \"jobs\"\n");
  }
}

// The items held in a temporary file reach any output: a file opened to append, which the
// system's file-to-file copy refuses, gets them all after what it held.
TEST_F(LongListsTest, AListDocumentReachesAFileOpenedToAppend) {
  constexpr size_t kItems = 30000;  // several MiB: more than is held in memory
  serve(kItems, 0);
  const auto file = home_.path() / "jobs.json";
  writeFile(file, "earlier\n");
  const RunResult run = runTideloomAppendingTo(
      file, {"jobs", "--json"}, home_.path(),
      {{"APPDATA", (home_.path() / "appdata").string()}, {"SERVER_URL", server_.url()}, {"NODE_TOKEN", "tok-1"}});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string written = readFile(file);
  ASSERT_EQ(written.substr(0, 8), "earlier\n");
  RunResult r;
  r.exitCode = 0;
  r.out = written.substr(8);
  expectJobsDocument(r, kItems);
}

TEST_F(LongListsTest, MinusZeroKeepsItsSign) {
  server_.on("GET", "/api/node/me", Reply::of(200, R"({"name":"n","credits":-0,"progress":-0})"));
  server_.on("GET", "/api/node/jobs", Reply::of(200, R"({"jobs":[{"id":"j","n":-0,"m":[-0,0]}]})"));
  server_.on("GET", "/api/node/rewards", Reply::of(200, R"({"credits":-0,"rewards":[{"job_id":"j","credits":-0}]})"));
  RunResult r = run({"status"});
  EXPECT_EQ(r.out, "● n · / · credits -0.000000 · jobs 0 · 0 B\n");
  r = run({"status", "--json"});
  EXPECT_NE(r.out.find(R"("credits":-0,)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"("progress":-0,)"), std::string::npos) << r.out;
  r = run({"profile"});
  EXPECT_NE(r.out.find("Credits   -0.000000"), std::string::npos) << r.out;
  r = run({"jobs", "--json"});
  EXPECT_EQ(r.out, R"({"jobs":[{"id":"j","m":[-0,0],"n":-0}]})"
                   "\n");
  r = run({"rewards"});
  EXPECT_NE(r.out.find("Total credits -0.000000\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("j             -0.000000          0 B <nil>\n"), std::string::npos) << r.out;
  r = run({"rewards", "--json"});
  EXPECT_EQ(r.out, R"({"credits":-0,"rewards":[{"credits":-0,"job_id":"j"}]})"
                   "\n");
}

}  // namespace
}  // namespace tideloom::testing
