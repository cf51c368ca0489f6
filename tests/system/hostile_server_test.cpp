// The built program against a server that misbehaves: each fault an outside review found, met
// where a user meets it, through `tideloom status`, `profile` and `jobs`.
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/run_binary.hpp"
#include "fixtures/fixture_server.hpp"

namespace tideloom::testing {
namespace {

namespace fs = std::filesystem;

// A complete, valid profile that stands in for a good reply. Other tests build on its shape: one
// cuts the opening brace off to put members in front, and one appends bytes and expects the parser
// to complain at an offset equal to its size.
const std::string kProfile =
    R"({"node_id":"n-42","name":"attic-box","enabled_state":"ENABLED","online_state":"ONLINE",)"
    R"("jobs_completed":7,"verified_bytes":1536,"credits":1.25,"level":3,"level_title":"Weaver"})";
// U+FFFD in UTF-8, the mark that replaces characters the program will not print.
const std::string kFffd = "\xEF\xBF\xBD";

class HostileServerTest : public ::testing::Test {
 protected:
  // A configured node: server and token from the environment, the configuration under APPDATA.
  RunResult run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    // emplace leaves a key that is already there alone, so a value the test passes in `env` wins
    // over these three defaults.
    env.emplace("APPDATA", (home_.path() / "appdata").string());
    env.emplace("SERVER_URL", server_.url());
    env.emplace("NODE_TOKEN", "tok-1");
    return runTideloom(args, home_.path(), env);
  }

  FixtureServer server_;
  TempDir home_;
};

TEST_F(HostileServerTest, TokenIsNotSentToAnotherPortOfTheSameHost) {
  FixtureServer other;
  // The second server would answer with a valid profile, so a client that followed the redirect
  // would exit 0 and fail the checks below.
  other.on("GET", "/api/node/me", Reply::of(200, kProfile));
  server_.on("GET", "/api/node/me", Reply::of(302, "").withHeader("Location", other.url() + "/api/node/me"));
  const RunResult r = run({"status"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "✗ GET " + server_.url() +
                       "/api/node/me: redirect to another server refused (the node token goes only to its own "
                       "server)\n");
  // The error text alone would not prove that the token stayed home; that the other server saw no
  // request at all does.
  EXPECT_TRUE(other.requests().empty());
}

// The Location points to the same server and to a path that would answer well. The refusal can
// therefore come only from the status 305, not from the rule about other servers.
TEST_F(HostileServerTest, OnlyRedirectStatusesAreFollowed) {
  server_.on("GET", "/api/v2/me", Reply::of(200, kProfile));
  server_.on("GET", "/api/node/me",
             Reply::of(305, "use the proxy\n", "text/plain").withHeader("Location", "/api/v2/me"));
  const RunResult r = run({"status"});
  EXPECT_EQ(r.exitCode, 1);
  // The first newline belongs to the body and the second is the program's own, so a body that ends
  // its line leaves an empty one.
  EXPECT_EQ(r.err, "✗ /api/node/me 305: use the proxy\n\n");
  EXPECT_TRUE(server_.requests("/api/v2/me").empty());
}

TEST_F(HostileServerTest, HugeListReplyIsRefused) {
  // Each element is 2 + 1048573 = 1048575 bytes, and with a comma it fills 1 MiB. 1024 elements
  // with 1023 commas come to 1073741823 bytes; the 9 bytes in front and 2 behind bring the body to
  // 1073741834, just 10 over 1 GiB. The padding is blanks, so the JSON itself stays valid and only
  // the size can be refused.
  const std::string spaced = "{}" + std::string((1 << 20) - 3, ' ');
  server_.on("GET", "/api/node/jobs", Reply::list(R"({"jobs":[)", [spaced](size_t) { return spaced; }, 1024, "]}"));
  RunResult r = run({"jobs"});
  EXPECT_EQ(r.exitCode, 1);
  // Nothing of the list may be printed before the reply is refused.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "✗ GET " + server_.url() + "/api/node/jobs: reply body larger than 1 GiB refused\n");
}

TEST_F(HostileServerTest, ParserErrorQuotesOnlyAnExcerpt) {
  // The string is never closed. Its opening quote is byte 8, after the 8 bytes {"name":, and that
  // is the offset the error reports.
  server_.on("GET", "/api/node/me", Reply::of(200, "{\"name\":\"" + std::string(1 << 20, 'a')));
  const RunResult r = run({"profile"});
  EXPECT_EQ(r.exitCode, 1);
  // The excerpt is the opening quote and 31 letters, 32 characters in all, followed by the
  // ellipsis, although the string runs on for 1 MiB.
  EXPECT_EQ(r.err, "✗ json: syntax error at offset 8: string \"" + std::string(31, 'a') + "… is not terminated\n");
}

TEST_F(HostileServerTest, CrlfErrorPageKeepsItsLines) {
  server_.on("GET", "/api/node/me", Reply::of(502, "<html>\r\n<body>bad gateway</body>\r\n</html>\r\n", "text/html"));
  const RunResult r = run({"status"});
  EXPECT_EQ(r.exitCode, 1);
  // Each CRLF comes out as a plain newline, so the page keeps its three lines and no carriage
  // return reaches the terminal. The last newline is added after the body's own.
  EXPECT_EQ(r.err, "✗ /api/node/me 502: <html>\n<body>bad gateway</body>\n</html>\n\n");
}

TEST_F(HostileServerTest, WholeReplyMustBeOneDocument) {
  struct Case {
    std::string name;
    std::string body;
    std::string error;
  };
  // The length 5 is needed for the first body: "\0junk" read as a C string would end at once and
  // append nothing. Offsets count from 0, so the NUL sits at kProfile.size(). The last case shows
  // that 1.0 is refused for an integer field even though its value is whole.
  const std::vector<Case> cases = {
      {"NUL and junk after the document", kProfile + std::string("\0junk", 5),
       "json: syntax error at offset " + std::to_string(kProfile.size()) +
           ": invalid character NUL after top-level value"},
      {"byte order mark", "\xEF\xBB\xBF" + kProfile,
       "json: syntax error at offset 0: invalid character U+FEFF (byte order mark) looking for beginning of "
       "value"},
      {"integer written with a fraction", R"({"level":1.0})",
       R"(json: cannot decode number 1.0 into integer field "level")"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    server_.on("GET", "/api/node/me", Reply::of(200, tc.body));
    const RunResult r = run({"status"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "✗ " + tc.error + "\n");
  }
}

TEST_F(HostileServerTest, UnknownMembersDoNotFailTheReply) {
  // Both numbers are beyond the range of a double, one at the top level and one nested, but in
  // members the profile does not use. substr(1) drops the profile's opening brace so that its
  // members go on in the same object.
  server_.on("GET", "/api/node/me",
             Reply::of(200, R"({"future":1e400,"extra":{"deep":[-1e999]},)" + kProfile.substr(1)));
  const RunResult r = run({"status"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("attic-box"), std::string::npos) << r.out;
}

TEST_F(HostileServerTest, NullAfterTheJobListEmptiesIt) {
  // "JOBS" matches the "jobs" member despite its case, and the later null wins. The list before it
  // holds a job, so the empty-list message proves that the null cleared it and was not just
  // skipped.
  server_.on("GET", "/api/node/jobs",
             Reply::of(200, R"({"jobs":[{"id":"abcdefghijk","status":"FAILED"}],"JOBS":null})"));
  const RunResult r = run({"jobs"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "No jobs yet — run: tideloom start\n");
}

TEST_F(HostileServerTest, ContentCodings) {
  // Three answers to a Content-Encoding: an unknown name on a plain body is read as it stands,
  // "br" on an error page still lets the page be quoted, and a gzipped reply is unpacked.
  server_.on("GET", "/api/node/me", Reply::of(200, kProfile).withHeader("Content-Encoding", "utf-8"));
  server_.on("GET", "/api/node/jobs", Reply::of(500, "oops\n", "text/plain").withHeader("Content-Encoding", "br"));
  server_.on("GET", "/api/node/rewards", Reply::of(200, R"({"credits":2.5,"rewards":[]})").gzipped());
  RunResult r = run({"status"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("attic-box"), std::string::npos) << r.out;
  r = run({"jobs"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "✗ /api/node/jobs 500: oops\n\n");
  r = run({"rewards"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("2.500000"), std::string::npos) << r.out;
  // The client offers gzip and nothing else, whichever command sends the request.
  for (const auto& request : server_.requests()) EXPECT_EQ(request.header("Accept-Encoding"), "gzip");
}

TEST_F(HostileServerTest, ServerTextCannotReorderTheLine) {
  // In a raw string these stay JSON escapes, so the characters come into being only when the reply
  // is parsed. The output has to be cleaned after that step, not the bytes as received.
  server_.on(
      "GET", "/api/node/me",
      Reply::of(200, R"({"name":"box\u202Egnp.exe","level_title":"\u2066W\u2069","online_state":"ONLINE\u200B"})"));
  const RunResult r = run({"profile"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // U+202E, U+2066, U+2069 and U+200B in UTF-8: an override, an isolate and its end, and a
  // zero-width space.
  for (const std::string bidi : {"\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA9", "\xE2\x80\x8B"}) {
    EXPECT_EQ(r.out.find(bidi), std::string::npos);
  }
  EXPECT_NE(r.out.find("box" + kFffd + "gnp.exe"), std::string::npos) << r.out;
}

// A name as long as the largest reply the client takes: the reports show its start, cut at a
// character's end and marked, and --json carries it whole. (Its memory is reply_memory_bench's.)
TEST_F(HostileServerTest, ReplyLongNameIsShownBoundedAndSentWhole) {
  const std::string accent = "e\xCC\x81";        // one column, three bytes
  const std::string thumb = "\xF0\x9F\x91\x8D";  // two columns, a surrogate pair once escaped
  std::string name;
  for (int i = 0; i < 200; ++i) name += accent;
  name += std::string(65000, 'a');
  for (int i = 0; i < 300; ++i) name += thumb;  // across the encoder's pieces
  const std::string head = R"({"node_id":"n-42","level_title":"Weaver","name":")";
  // Fills up the name so that head, name and the 2 bytes that close the string and the object make
  // exactly 64 MiB, or 67108864 bytes.
  name += std::string((64u << 20) - head.size() - name.size() - 2, 'z');
  server_.on("GET", "/api/node/me", Reply::of(200, head + name + "\"}"));

  // 127 one-column clusters and the one-column ellipsis make 128 columns. Cutting by bytes could
  // part an "e" from its accent.
  std::string shown;
  for (int i = 0; i < 127; ++i) shown += accent;
  shown += "…";
  for (const char* command : {"profile", "status"}) {
    SCOPED_TRACE(command);
    const RunResult r = run({command});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LT(r.out.size(), 16384u);
    // The blank after the ellipsis makes sure that no more of the name follows it.
    EXPECT_NE(r.out.find(shown + " "), std::string::npos) << r.out;
  }

  std::string escaped;
  for (int i = 0; i < 200; ++i) escaped += "e\\u0301";
  escaped += std::string(65000, 'a');
  for (int i = 0; i < 300; ++i) escaped += "\\ud83d\\udc4d";
  // Takes the other parts' unescaped bytes off the name's length, which leaves the number of z's
  // added above.
  escaped += std::string(name.size() - 200 * accent.size() - 65000 - 300 * thumb.size(), 'z');
  // Members come in alphabetical order, and those the reply left out appear as 0, an empty string
  // or null.
  const std::string document =
      R"({"credits":0,"enabled_state":"","jobs_completed":0,"jobs_failed":0,"jobs_total":0,)"
      R"("last_cpu_percent":null,"last_ram_percent":null,"level":0,"level_title":"Weaver",)"
      R"("max_bandwidth_mbps":0,"name":")" +
      escaped + R"(","node_id":"n-42","online_state":"","progress":0,"verified_bytes":0,"xp":0,"xp_next":0})" + "\n";
  for (const char* command : {"profile", "status"}) {
    SCOPED_TRACE(command);
    const RunResult r = run({command, "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // EXPECT_EQ would print both documents of some 64 MiB on a mismatch; this shows the first 400
    // bytes.
    EXPECT_TRUE(r.out == document) << r.out.substr(0, 400);
  }
}

TEST_F(HostileServerTest, DeadProxyIsNamed) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(unusedLoopbackPort());
  const RunResult r = run({"status"}, {{"http_proxy", proxy}});
  EXPECT_EQ(r.exitCode, 1);
  // Only the beginning is compared, since the reason after "failed: " is left open.
  EXPECT_TRUE(r.err.starts_with("✗ GET " + server_.url() + "/api/node/me: proxy " + proxy + " failed: ")) << r.err;
  // The client must not fall back to a direct connection when the proxy is dead.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HostileServerTest, ConfigFileMustBeOneDocument) {
  server_.on("GET", "/api/node/me", Reply::of(200, kProfile));
  const fs::path config = home_.path() / "appdata" / "tideloom" / "config.json";
  const std::string file = R"({"server_url":")" + server_.url() + R"(","node_token":"file-token"})";
  struct Case {
    std::string name;
    std::string text;
    bool applied;
  };
  const std::vector<Case> cases = {
      {"plain", file, true},
      // Regression: a number beyond the double range in a member that fills nothing ignored the file.
      {"extra member out of range", file.substr(0, file.size() - 1) + R"(,"future":1e400})", true},
      // Regression: a NUL ended the document, a byte order mark was skipped.
      {"NUL and junk after it", file + std::string("\0junk", 5), false},
      {"byte order mark", "\xEF\xBB\xBF" + file, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    writeFile(config, tc.text);
    // Calls runTideloom directly because run() would put SERVER_URL and NODE_TOKEN into the
    // environment, and the file would then not be the only source of the token.
    const RunResult r = runTideloom({"status"}, home_.path(), {{"APPDATA", (home_.path() / "appdata").string()}});
    if (tc.applied) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_NE(r.out.find("attic-box"), std::string::npos);
    } else {
      EXPECT_EQ(r.exitCode, 1);
      // A file that is not one document counts for nothing, so its token is missing too and the
      // user is asked to log in.
      EXPECT_EQ(r.err, "✗ no node token — run: tideloom login --token <TOKEN>\n");
    }
  }
}

}  // namespace
}  // namespace tideloom::testing
