// Content codings on the wire: gzip is offered and undone; every other coding keeps its bytes.
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include "client/client.hpp"
#include "fixtures/fixture_server.hpp"

namespace tideloom::client {
namespace {

using testing::FixtureServer;
using testing::Reply;
using namespace std::chrono_literals;

std::string sha256(const std::string& bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < n; ++i) {
    static const char kDigits[] = "0123456789abcdef";
    hex += kDigits[d[i] >> 4];
    hex += kDigits[d[i] & 15];
  }
  return hex;
}

// Regression: "deflate, gzip, br, zstd" was offered.
TEST(ClientContentEncodingTest, OnlyGzipIsOffered) {
  FixtureServer server;
  server.on("GET", "/api/node/me", Reply::of(200, "{}"));
  server.on("GET", "/file", Reply::generated(10));
  server.on("POST", "/up", Reply::of(200, "{}"));
  auto c = makeClient(server.url(), "tok", 10s);
  ASSERT_TRUE(c.me());
  ASSERT_TRUE(c.download(server.url() + "/file"));
  ASSERT_TRUE(c.upload(server.url() + "/up", 3));
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 3u);
  for (const auto& r : reqs) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(r.headerCount("Accept-Encoding"), 1u);
    EXPECT_EQ(r.header("Accept-Encoding"), "gzip");
  }
}

TEST(ClientContentEncodingTest, GzipRepliesAreDecoded) {
  const std::string profile = R"({"name":"zipped","level":3})";
  for (size_t parts : {1, 3}) {
    SCOPED_TRACE(parts);
    FixtureServer server;
    server.on("GET", "/api/node/me", Reply::of(200, profile).gzipped(parts));
    server.on("GET", "/api/node/jobs", Reply::of(404, "gone\n", "text/plain").gzipped(parts));
    auto c = makeClient(server.url(), "tok", 10s);
    auto me = c.me();
    ASSERT_TRUE(me) << me.error().message;
    EXPECT_EQ(me->name, "zipped");
    auto jobs = c.myJobs();
    ASSERT_FALSE(jobs);
    EXPECT_EQ(jobs.error().message, "/api/node/jobs 404: gone\n");
  }
}

// Regression: a coding libcurl did not know made the body vanish: a profile became "empty
// document", a 500's text left the failure line, and a heartbeat's PAUSED was missed.
TEST(ClientContentEncodingTest, OtherCodingsKeepTheirBytes) {
  for (const std::string coding : {"utf-8", "br", "zstd", "identity", "gzip, br", "deflate", "x-unknown"}) {
    SCOPED_TRACE(coding);
    FixtureServer server;
    server.on("GET", "/api/node/me", Reply::of(200, R"({"name":"plain"})").withHeader("Content-Encoding", coding));
    server.on("GET", "/api/node/jobs", Reply::of(500, "oops\n", "text/plain").withHeader("Content-Encoding", coding));
    server.on("POST", "/api/nodes/heartbeat",
              Reply::of(200, R"({"enabled_state":"PAUSED"})").withHeader("Content-Encoding", coding));
    server.on("GET", "/file", Reply::of(200, "raw bytes", "text/plain").withHeader("Content-Encoding", coding));
    auto c = makeClient(server.url(), "tok", 10s);
    auto me = c.me();
    ASSERT_TRUE(me) << me.error().message;
    EXPECT_EQ(me->name, "plain");
    auto jobs = c.myJobs();
    ASSERT_FALSE(jobs);
    EXPECT_EQ(jobs.error().message, "/api/node/jobs 500: oops\n");
    auto beat = c.heartbeat(Json::object());
    ASSERT_TRUE(beat) << beat.error().message;
    EXPECT_EQ(support::json::getString(*beat, "enabled_state"), "PAUSED");
    auto file = c.download(server.url() + "/file");
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_EQ(file->bytes, 9);
    EXPECT_EQ(file->sha256, sha256("raw bytes"));
  }
}

TEST(ClientContentEncodingTest, DownloadCountsAndCapsDecodedBytes) {
  const std::string zeros(20 << 20, '\0');
  FixtureServer server;
  server.on("GET", "/big", Reply::of(200, zeros, "application/octet-stream").gzipped(2));
  auto r = makeClient(server.url(), "", 30s).download(server.url() + "/big");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->bytes, kDownloadCap);
  EXPECT_EQ(r->sha256, sha256(zeros.substr(0, kDownloadCap)));
}

TEST(ClientContentEncodingTest, BrokenGzip) {
  const std::string whole = testing::gzip(std::string(100000, 'x'));
  struct Case {
    std::string name;
    std::string body;
    std::string downloadError;
  };
  const std::vector<Case> cases = {
      {"not gzip at all", "plain text", "the reply's gzip data is corrupt"},
      {"cut before its end", whole.substr(0, whole.size() / 2), "the reply's gzip data ends early"},
      {"damaged inside", whole.substr(0, 20) + std::string(50, '\xff') + whole.substr(70),
       "the reply's gzip data is corrupt"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    FixtureServer server;
    server.on("GET", "/file", Reply::of(200, tc.body, "text/plain").withHeader("Content-Encoding", "gzip"));
    server.on("GET", "/api/node/jobs", Reply::of(503, tc.body, "text/plain").withHeader("Content-Encoding", "gzip"));
    auto c = makeClient(server.url(), "", 10s);
    auto d = c.download(server.url() + "/file");
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message, "GET " + server.url() + "/file: " + tc.downloadError);
    // An API reply's body that breaks off counts as what arrived.
    auto jobs = c.myJobs();
    ASSERT_FALSE(jobs);
    EXPECT_TRUE(jobs.error().message.starts_with("/api/node/jobs 503: ")) << jobs.error().message;
  }
}

}  // namespace
}  // namespace tideloom::client
