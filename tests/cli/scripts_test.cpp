// What scripts rely on, through the built program: the --json documents and login's
// --token-file.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_fixture.hpp"

namespace tideloom::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The loop variable is unsigned because plain char may be signed, and bytes from 0x80 up would
// then compare as negative. The line break is the one control character let through.
bool asciiOnly(const std::string& text) {
  for (const unsigned char c : text) {
    if (c >= 0x80 || (c < 0x20 && c != '\n')) return false;
  }
  return true;
}

// One line holding one document, nothing else.
json documentOf(const RunResult& r) {
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(r.out.empty());
  // The first line break must be the last byte, which rules out a second line. For empty output
  // both sides would be npos and agree, hence the separate check for emptiness above.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  EXPECT_TRUE(asciiOnly(r.out)) << r.out;
  // With exceptions off, text that is no JSON gives a discarded value, so the caller's comparison
  // fails with its trace instead of the test ending in an exception.
  return json::parse(r.out, nullptr, false);
}

TEST_F(CliBinaryTest, JsonDocumentsHoldWhatTheServerSent) {
  // The profile record's keys, an absent optional as null; server text that a terminal would
  // act on arrives escaped, with its value unchanged.
  const std::string name = "caf\u00e9 \u202eevil\u202c \u009b2J \U0001F600 <&>";
  json profile = json::parse(kProfile);
  profile["name"] = name;
  profile["last_cpu_percent"] = 12.5;
  profile["unknown_key"] = "dropped";
  server_.on("GET", "/api/node/me", reply(200, profile.dump()));
  // The expected document differs from the reply in two ways: the key that is not part of the
  // record is gone, and the optional value the server left out appears as null.
  json wantProfile = profile;
  wantProfile.erase("unknown_key");
  wantProfile["last_ram_percent"] = nullptr;

  // Every job, not only the 25 of the table, in order; items kept whole.
  json jobs = json::array();
  for (int i = 0; i < 30; ++i) {
    jobs.push_back({{"id", "job-" + std::to_string(i)},
                    {"status", i % 2 ? "COMPLETED" : "FAILED"},
                    {"created_at", "2024-05-01T10:00:00Z"},
                    {"extra", {{"nested", {1, 2.5, nullptr, true}}}}});
  }
  jobs.push_back(nullptr);  // an item without keys
  server_.on("GET", "/api/node/jobs", reply(200, json{{"jobs", jobs}, {"other", 1}}.dump()));
  json wantJobs = {{"jobs", jobs}};
  // The null item comes out as an empty object in the same place, so the list keeps its length of
  // 31. The member "other" beside the list is dropped.
  wantJobs["jobs"].back() = json::object();

  const json rewards = {
      {"credits", 2.5},
      {"rewards",
       {{{"job_id", "j1"}, {"credits", 0.5}, {"verified_bytes", 1536}}, {{"job_id", 7}, {"credits", "text"}}}}};
  server_.on("GET", "/api/node/rewards", reply(200, rewards.dump()));

  struct Case {
    std::vector<std::string> args;
    json want;
  };
  const Case cases[] = {
      {{"profile", "--json"}, wantProfile}, {{"me", "--json"}, wantProfile}, {{"whoami", "--json"}, wantProfile},
      {{"status", "--json"}, wantProfile},  {{"jobs", "--json"}, wantJobs},  {{"rewards", "--json"}, rewards},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto r = runConfigured(c.args);
    // Parsed values are compared, so key order and escaping play no part here; the exact bytes are
    // checked once, below.
    EXPECT_EQ(documentOf(r), c.want) << r.out;
  }
  // Keys in byte order, no white space, as the wire codec writes them.
  const auto r = runConfigured({"rewards", "--json"});
  // Wrong-typed cells such as a numeric job_id stay as sent, although the table would show them as
  // empty or zero.
  EXPECT_EQ(r.out, R"({"credits":2.5,"rewards":[{"credits":0.5,"job_id":"j1","verified_bytes":1536},)"
                   R"({"credits":"text","job_id":7}]})"
                   "\n");
}

// A script that reads standard output must never get half a document. The cases cover a failed
// request, a reply that is valid JSON but holds a number where an object belongs, and a missing
// token.
TEST_F(CliBinaryTest, JsonFailuresPrintNothingOnStandardOutput) {
  server_.on("GET", "/api/node/me", reply(500, "down\n", "text/plain"));
  server_.on("GET", "/api/node/jobs", reply(200, R"({"jobs":[1]})"));
  for (const char* cmd : {"profile", "status", "jobs"}) {
    SCOPED_TRACE(cmd);
    const auto r = runConfigured({cmd, "--json"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("✗ ", 0), 0u) << r.err;
  }
  // Called without the extra environment, so the program gets only PATH and HOME and finds no
  // token.
  const auto r = runTideloom({"rewards", "--json"}, home_.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "✗ no node token — run: tideloom login --token <TOKEN>\n");
}

TEST_F(CliBinaryTest, LoginTokenFile) {
  const std::string url = server_.url();
  const fs::path file = home_.path() / "secret" / "token";
  struct Case {
    std::string name;
    std::string fileBytes;  // written to `file` when not empty
    std::vector<std::string> args;
    std::string input;
    std::string sentToken;  // "" when login fails before any request
    std::string err;
  };
  // The first case starts with a no-break space in UTF-8 and ends its line with a blank and a
  // carriage return, and both ends are trimmed. A blank first line is an error even though a token
  // follows on the second.
  const Case cases[] = {
      {"first line of a file, white space trimmed",
       "\xC2\xA0tok-file \r\nsecond line\n",
       {"--token-file", file.string()},
       "",
       "tok-file",
       ""},
      {"file without a line break", "tok-bare", {"--token-file", file.string()}, "", "tok-bare", ""},
      {"standard input", "", {"--token-file", "-"}, "  tok-stdin\t\nmore\n", "tok-stdin", ""},
      {"empty standard input",
       "",
       {"--token-file", "-"},
       "",
       "",
       "✗ token file standard input: no token in its first line\n"},
      {"blank first line",
       " \n tok-late\n",
       {"--token-file", file.string()},
       "",
       "",
       "✗ token file " + file.string() + ": no token in its first line\n"},
      {"missing file",
       "",
       {"--token-file", (home_.path() / "none").string()},
       "",
       "",
       "✗ token file " + (home_.path() / "none").string() + ": No such file or directory\n"},
      {"a directory",
       "",
       {"--token-file", home_.path().string()},
       "",
       "",
       "✗ token file " + home_.path().string() + ": Is a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A successful case saves a configuration, and a token file may remain as well. Both have to
    // go, or the check that a failed login saves nothing would find the file of the case before
    // it.
    fs::remove(configIn(home_));
    fs::remove(file);
    if (!c.fileBytes.empty()) {
      writeFile(file, c.fileBytes);
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    }
    // The request checks below count from here: one for a successful login, none for a failed one.
    server_.clear();
    std::vector<std::string> args = {"login", "--server", url};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = runTideloom(args, home_.path(), {}, c.input);
    if (c.sentToken.empty()) {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.err, c.err);
      EXPECT_TRUE(server_.requests().empty());
      EXPECT_FALSE(fs::exists(configIn(home_)));
      continue;
    }
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].header("X-Node-Token"), c.sentToken);
    // The token must reach the configuration file trimmed, exactly as it was sent in the header,
    // and must not be echoed on standard output.
    EXPECT_NE(readFile(configIn(home_)).find("\"node_token\": \"" + c.sentToken + "\""), std::string::npos);
    EXPECT_EQ(r.out.find(c.sentToken), std::string::npos);
  }

  // With --token as well: a usage error, nothing read, sent or saved.
  writeFile(file, "tok-file\n");
  // The last case of the table is a failed login, so it leaves neither a request nor a
  // configuration behind, and the checks below see this run alone. A case that succeeds must not
  // be put last without clearing both.
  const auto r = runTideloom({"login", "--token", "t", "--token-file", file.string()}, home_.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("--token excludes --token-file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(fs::exists(configIn(home_)));
}

}  // namespace
}  // namespace tideloom::testing
