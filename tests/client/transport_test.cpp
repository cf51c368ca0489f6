// What the transport does to API calls: time-outs, broken and huge bodies, bad URLs, redirects
// and the token, connection reuse, and one Client shared by several threads.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "client/client.hpp"
#include "fixtures/fixture_server.hpp"

namespace tideloom::client {
namespace {

using testing::FixtureServer;
using testing::RecordedRequest;
using testing::Reply;
using namespace std::chrono_literals;

TEST(ClientTransportTest, SilentServerTimesOut) {
  FixtureServer server;
  server.on("GET", "/api/node/me", Reply::of(200, "{}").withDelay(60s));
  auto start = std::chrono::steady_clock::now();
  auto r = New(server.url(), "tok", 300ms).Me();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("GET " + server.url() + "/api/node/me: ")) << r.error().message;
  EXPECT_NE(r.error().message.find("timed out"), std::string::npos) << r.error().message;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST(ClientTransportTest, BodyCutShortCountsAsWhatArrived) {
  struct Case {
    std::string name;
    Reply reply;
    bool ok;
    std::string error;
  };
  const std::vector<Case> cases = {
      // "null" arrives, the rest of the declared length never does: the partial body decodes.
      {"partial body decodes", Reply::of(200, "null" + std::string(100, ' ')).withCutAfter(4), true, ""},
      {"body stalls until the time-out", Reply::of(200, "null" + std::string(100, ' ')).withStallAfter(4), true, ""},
      {"partial body fails to decode", Reply::of(200, R"({"name":"abcdef"})").withCutAfter(9), false, ""},
      {"status error quotes the partial body", Reply::of(404, "not found at all").withCutAfter(9), false,
       "/api/node/me 404: not found"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    FixtureServer server;
    server.on("GET", "/api/node/me", tc.reply);
    auto r = New(server.url(), "tok", 1s).Me();
    ASSERT_EQ(r.has_value(), tc.ok) << (r ? "" : r.error().message);
    if (!r) {
      // A decode error or a status error, never the transport's complaint about the cut.
      EXPECT_FALSE(r.error().message.starts_with("GET ")) << r.error().message;
      if (!tc.error.empty()) {
        EXPECT_EQ(r.error().message, tc.error);
      }
    }
  }
  FixtureServer server;
  server.on("POST", "/api/node/pause", Reply::of(200, "{\"ok\":true}").withCutAfter(3));
  EXPECT_TRUE(New(server.url(), "tok", 10s).Pause());
}

TEST(ClientTransportTest, HugeReplyIsRefused) {
  FixtureServer server;
  server.on("GET", "/api/node/me", Reply::generated(65 << 20));
  server.on("POST", "/up", Reply::generated(65 << 20));
  auto c = New(server.url(), "tok", 60s);
  auto me = c.Me();
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error().message, "GET " + server.url() + "/api/node/me: reply body larger than 64 MiB refused");
  auto up = c.Upload(server.url() + "/up", 1);
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().message, "POST " + server.url() + "/up: reply body larger than 64 MiB refused");
}

TEST(ClientTransportTest, UnusableBaseURLs) {
  struct Case {
    std::string base;
    std::string error;  // prefix
  };
  const std::vector<Case> cases = {
      {"file:///tmp", "GET file:///tmp/api/node/me: unsupported URL scheme \"file\""},
      {"gopher://127.0.0.1:1", "GET gopher://127.0.0.1:1/api/node/me: unsupported URL scheme \"gopher\""},
      {"", "GET /api/node/me: URL has no scheme"},
      {"http://127.0.0.1:1", "GET http://127.0.0.1:1/api/node/me: "},
      {"http://exa mple.com", "GET http://exa mple.com/api/node/me: "},
      // A password in the URL stays out of the error text.
      {"http://user:secret@127.0.0.1:1", "GET http://127.0.0.1:1/api/node/me: "},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.base);
    auto r = New(tc.base, "tok", 10s).Me();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with(tc.error)) << r.error().message;
    EXPECT_GT(r.error().message.size(), tc.error.size());
    EXPECT_EQ(r.error().message.find("secret"), std::string::npos);
    EXPECT_EQ(r.error().message.find('\n'), std::string::npos);
  }
}

TEST(ClientTransportTest, TokenFollowsRedirectsOnlyOnItsOwnServer) {
  FixtureServer server;
  const std::string port = std::to_string(server.port());
  server.on("GET", "/api/node/me", Reply::of(302, "").withHeader("Location", "/api/v2/me"));
  server.on("GET", "/api/v2/me", Reply::of(200, R"({"name":"moved"})"));
  server.on("GET", "/api/node/jobs", Reply::of(302, "").withHeader("Location", "http://localhost:" + port + "/stolen"));
  server.on("GET", "/stolen", Reply::of(200, "{}"));
  auto c = New(server.url(), "tok", 10s);

  auto me = c.Me();
  ASSERT_TRUE(me) << me.error().message;
  EXPECT_EQ(me->Name, "moved");
  ASSERT_EQ(server.requests("/api/v2/me").size(), 1u);
  EXPECT_EQ(server.requests("/api/v2/me")[0].header("X-Node-Token"), "tok");

  auto jobs = c.MyJobs();
  ASSERT_FALSE(jobs);
  EXPECT_TRUE(jobs.error().message.starts_with("GET " + server.url() + "/api/node/jobs: redirect to another server"))
      << jobs.error().message;
  EXPECT_TRUE(server.requests("/stolen").empty());
}

TEST(ClientTransportTest, ConnectionsAreReused) {
  FixtureServer server;
  server.on("GET", "/api/node/me", Reply::of(200, "{}"));
  server.on("POST", "/api/node/pause", Reply::of(200, "{}"));
  auto c = New(server.url(), "tok", 10s);
  ASSERT_TRUE(c.Me());
  ASSERT_TRUE(c.Pause());
  ASSERT_TRUE(c.Me());
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[1].remotePort, reqs[0].remotePort);
  EXPECT_EQ(reqs[2].remotePort, reqs[0].remotePort);
}

TEST(ThreadedClientTest, OneClientServesManyThreads) {
  FixtureServer server;
  server.on("GET", "/api/node/me", testing::Handler([](const RecordedRequest& r) {
              return Reply::of(200, R"({"name":")" + r.header("X-Node-Token") + R"("})");
            }));
  server.on("POST", "/api/node/pause", Reply::of(200, ""));
  server.on("GET", "/file", Reply::generated(100000));
  const auto c = New(server.url(), "tok", 30s);
  constexpr int kThreads = 4;
  constexpr int kRounds = 15;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        auto me = c.Me();
        if (!me || me->Name != "tok") ++failures;
        if (t % 2 == 0 && !c.Pause()) ++failures;
        if (t % 2 == 1) {
          auto d = c.Download(server.url() + "/file");
          if (!d || d->Bytes != 100000) ++failures;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(server.requests("/api/node/me").size(), static_cast<size_t>(kThreads * kRounds));
}

}  // namespace
}  // namespace tideloom::client
