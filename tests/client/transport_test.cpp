// What the transport does to API calls: time-outs, broken and huge bodies, bad URLs, redirects
// and the token, connection reuse, and one Client shared by several threads.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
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
  auto r = makeClient(server.url(), "tok", 300ms).me();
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
    auto r = makeClient(server.url(), "tok", 1s).me();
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
  EXPECT_TRUE(makeClient(server.url(), "tok", 10s).pause());
}

// Replies held or decoded whole are capped at 64 MiB; the job and reward lists, which stream,
// at 1 GiB. Regression: one 2 MiB cap for all refused the job list of a node with two weeks of
// history.
TEST(ClientTransportTest, ReplyAboveTheCapIsRefused) {
  constexpr int64_t kCap = 64 << 20;
  FixtureServer server;
  // Decoded size counts: a gzip body of a few KiB that inflates past the cap.
  server.on("GET", "/api/node/me", Reply::of(200, "{" + std::string(kCap - 1, ' ') + "}").gzipped());
  server.on("POST", "/api/node/pause", Reply::generated(kCap));
  server.on("POST", "/up", Reply::generated(kCap + 1));
  // Ten bytes beyond 1 GiB of a list that decodes well all the way: 1024 items of 1 MiB less one
  // byte, their commas, the head and the tail.
  const std::string spaced = "{}" + std::string((1 << 20) - 3, ' ');
  server.on("GET", "/api/node/jobs", Reply::list(R"({"jobs":[)", [spaced](size_t) { return spaced; }, 1024, "]}"));
  auto c = makeClient(server.url(), "tok", 60s);
  auto me = c.me();
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error().message, "GET " + server.url() + "/api/node/me: reply body larger than 64 MiB refused");
  auto up = c.upload(server.url() + "/up", 1);
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().message, "POST " + server.url() + "/up: reply body larger than 64 MiB refused");
  auto pause = c.pause();
  EXPECT_TRUE(pause) << pause.error().message;
  auto jobs = c.myJobs();
  ASSERT_FALSE(jobs);
  EXPECT_EQ(jobs.error().message, "GET " + server.url() + "/api/node/jobs: reply body larger than 1 GiB refused");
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
    auto r = makeClient(tc.base, "tok", 10s).me();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with(tc.error)) << r.error().message;
    EXPECT_GT(r.error().message.size(), tc.error.size());
    EXPECT_EQ(r.error().message.find("secret"), std::string::npos);
    EXPECT_EQ(r.error().message.find('\n'), std::string::npos);
  }
}

TEST(ClientTransportTest, TokenFollowsRedirectsOnlyOnItsOwnServer) {
  FixtureServer server;
  FixtureServer other;  // same host, another port
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string name;
    std::string location;
  };
  const std::vector<Case> refused = {
      // Regression: only host and scheme were compared, so the token went to another port.
      {"same host, another port", other.url() + "/api/node/me"},
      {"another host name", "http://localhost:" + port + "/stolen"},
      {"https on the same host and port", "https://127.0.0.1:" + port + "/stolen"},
  };
  server.on("GET", "/api/v2/me", Reply::of(200, R"({"name":"moved"})"));
  other.on("GET", "/api/node/me", Reply::of(200, R"({"name":"elsewhere"})"));
  auto c = makeClient(server.url(), "tok", 10s);
  for (const auto& tc : refused) {
    SCOPED_TRACE(tc.name);
    server.on("GET", "/api/node/me", Reply::of(302, "").withHeader("Location", tc.location));
    auto me = c.me();
    ASSERT_FALSE(me);
    EXPECT_EQ(me.error().message, "GET " + server.url() +
                                      "/api/node/me: redirect to another server refused (the node token goes only to "
                                      "its own server)");
  }
  EXPECT_TRUE(other.requests().empty());
  EXPECT_TRUE(server.requests("/stolen").empty());

  for (const std::string& location :
       {std::string("/api/v2/me"), server.url() + "/api/v2/me", "http://127.0.0.1:" + port + "/api/v2/me"}) {
    SCOPED_TRACE(location);
    server.clear();
    server.on("GET", "/api/node/me", Reply::of(307, "").withHeader("Location", location));
    auto me = c.me();
    ASSERT_TRUE(me) << me.error().message;
    EXPECT_EQ(me->name, "moved");
    ASSERT_EQ(server.requests("/api/v2/me").size(), 1u);
    EXPECT_EQ(server.requests("/api/v2/me")[0].header("X-Node-Token"), "tok");
  }
}

// Regression: a 300, 304 or 305 with a Location was followed as a redirect.
TEST(ClientTransportTest, OnlyFiveStatusesAreRedirects) {
  FixtureServer server;
  server.on("GET", "/api/v2/me", Reply::of(200, R"({"name":"moved"})"));
  server.on("POST", "/api/v2/pause", Reply::of(200, ""));
  server.on("GET", "/api/v2/pause", Reply::of(200, ""));
  auto c = makeClient(server.url(), "tok", 10s);
  for (int status : {300, 304, 305, 306}) {
    SCOPED_TRACE(status);
    server.clear();
    const std::string body = status == 304 ? "" : "see elsewhere";
    server.on("GET", "/api/node/me", Reply::of(status, body, "text/plain").withHeader("Location", "/api/v2/me"));
    auto me = c.me();
    ASSERT_FALSE(me);
    EXPECT_EQ(me.error().message, "/api/node/me " + std::to_string(status) + ": " + body);
    EXPECT_TRUE(server.requests("/api/v2/me").empty());
  }
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    server.clear();
    server.on("GET", "/api/node/me", Reply::of(status, "").withHeader("Location", "/api/v2/me"));
    server.on("POST", "/api/node/pause", Reply::of(status, "").withHeader("Location", "/api/v2/pause"));
    auto me = c.me();
    ASSERT_TRUE(me) << me.error().message;
    EXPECT_EQ(me->name, "moved");
    ASSERT_TRUE(c.pause());
    // A POST turns into a GET on 301, 302 and 303 and stays a POST with its body on 307 and 308.
    const bool staysPost = status == 307 || status == 308;
    const auto moved = server.requests("/api/v2/pause");
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].method, staysPost ? "POST" : "GET");
    EXPECT_EQ(moved[0].body, staysPost ? "{}" : "");
    EXPECT_EQ(moved[0].header("X-Node-Token"), "tok");
  }
}

TEST(ClientTransportTest, RedirectLimit) {
  FixtureServer server;
  for (int i = 0; i < 12; ++i) {
    server.on("GET", "/r" + std::to_string(i), Reply::of(302, "").withHeader("Location", "/r" + std::to_string(i + 1)));
  }
  server.on("GET", "/r10", Reply::of(200, "{}"));
  auto c = makeClient(server.url(), "tok", 10s);
  auto ok = c.download(server.url() + "/r0");
  ASSERT_TRUE(ok) << ok.error().message;
  server.on("GET", "/r10", Reply::of(302, "").withHeader("Location", "/r11"));
  auto tooMany = c.download(server.url() + "/r0");
  ASSERT_FALSE(tooMany);
  EXPECT_EQ(tooMany.error().message, "GET " + server.url() + "/r0: Maximum (10) redirects followed");
}

// Sets one environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

// Regression: a dead proxy gave an error that named only the target.
TEST(ClientTransportTest, DeadProxyIsNamed) {
  FixtureServer server;
  server.on("GET", "/api/node/me", Reply::of(200, "{}"));
  const std::string proxy = "http://user:secret@127.0.0.1:" + std::to_string(testing::unusedLoopbackPort());
  {
    ScopedEnv env("http_proxy", proxy);
    auto me = makeClient(server.url(), "tok", 10s).me();
    ASSERT_FALSE(me);
    const std::string want = "GET " + server.url() +
                             "/api/node/me: proxy http://127.0.0.1:" + proxy.substr(proxy.rfind(':') + 1) +
                             " failed: Failed to connect to 127.0.0.1 port ";
    EXPECT_TRUE(me.error().message.starts_with(want)) << me.error().message;
  }
  {
    // Not through the proxy: a dead target is not blamed on it.
    ScopedEnv env("http_proxy", proxy);
    ScopedEnv bypass("no_proxy", "127.0.0.1");
    const std::string target = "http://127.0.0.1:" + std::to_string(testing::unusedLoopbackPort());
    auto me = makeClient(target, "tok", 10s).me();
    ASSERT_FALSE(me);
    EXPECT_TRUE(me.error().message.starts_with("GET " + target + "/api/node/me: Failed to connect to"))
        << me.error().message;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(ClientTransportTest, ConnectionsAreReused) {
  FixtureServer server;
  server.on("GET", "/api/node/me", Reply::of(200, "{}"));
  server.on("POST", "/api/node/pause", Reply::of(200, "{}"));
  auto c = makeClient(server.url(), "tok", 10s);
  ASSERT_TRUE(c.me());
  ASSERT_TRUE(c.pause());
  ASSERT_TRUE(c.me());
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
  const auto c = makeClient(server.url(), "tok", 30s);
  constexpr int kThreads = 4;
  constexpr int kRounds = 15;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        auto me = c.me();
        if (!me || me->name != "tok") ++failures;
        if (t % 2 == 0 && !c.pause()) ++failures;
        if (t % 2 == 1) {
          auto d = c.download(server.url() + "/file");
          if (!d || d->bytes != 100000) ++failures;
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
