// The fixture server itself, checked with an independent HTTP client so that the client tests
// built on it can trust what it records and sends.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "fixtures/fixture_server.hpp"

namespace tideloom::testing {
namespace {

// One routed and one unrouted request go through the server, then the replies and the record of
// both are checked.
TEST(FixtureServerTest, RecordsRequestsAndScriptsReplies) {
  FixtureServer server;
  server.on("POST", "/x", Reply::of(201, "hi", "text/plain").withHeader("X-Extra", "1"));
  httplib::Client http(server.url());
  auto res = http.Post("/x?q=1", {{"X-A", "a"}, {"x-b", "b"}}, "body!", "text/raw");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(res->body, "hi");
  EXPECT_EQ(res->get_header_value("X-Extra"), "1");
  EXPECT_EQ(res->get_header_value("Content-Length"), "2");

  // A request without a route gets 404 but is still recorded, which is why two requests are
  // expected below.
  auto none = http.Get("/nowhere");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);
  EXPECT_EQ(none->body, "no route\n");

  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/x?q=1");
  EXPECT_EQ(reqs[0].body, "body!");
  // Sent as "X-A" and "x-b" but asked for in the other case: lookup must ignore letter case.
  EXPECT_EQ(reqs[0].header("x-a"), "a");
  EXPECT_EQ(reqs[0].header("X-B"), "b");
  EXPECT_EQ(reqs[0].header("content-type"), "text/raw");
  EXPECT_EQ(reqs[0].headerCount("X-A"), 1u);
  EXPECT_EQ(reqs[0].headerCount("REMOTE_ADDR"), 0u);
  // The filter matches "/x" although the recorded path is "/x?q=1", so it leaves the query out.
  EXPECT_EQ(server.requests("/x").size(), 1u);
  EXPECT_EQ(server.requests("/nowhere").size(), 1u);
  server.clear();
  EXPECT_TRUE(server.requests().empty());
}

TEST(FixtureServerTest, GeneratedAndCutBodies) {
  FixtureServer server;
  server.on("GET", "/gen", Reply::generated(600));
  server.on("GET", "/cut", Reply::of(200, std::string(1000, 'a')).withCutAfter(10));
  httplib::Client http(server.url());
  auto gen = http.Get("/gen");
  ASSERT_TRUE(gen);
  ASSERT_EQ(gen->body.size(), 600u);
  for (size_t i = 0; i < gen->body.size(); ++i) {
    // Byte i is i % 251, so 600 bytes wrap twice: byte 251 is 0 again and byte 599 is 97. The cast
    // keeps values above 127 from turning negative where char is signed.
    ASSERT_EQ(static_cast<unsigned char>(gen->body[i]), i % 251) << i;
  }
  auto cut = http.Get("/cut");
  EXPECT_FALSE(cut);  // the declared length never arrives
}

TEST(FixtureServerTest, DelayedHandlerDoesNotHoldUpShutdown) {
  auto start = std::chrono::steady_clock::now();
  std::thread caller;
  {
    FixtureServer server;
    server.on("GET", "/slow", Reply::of(200, "{}").withDelay(std::chrono::seconds(60)));
    caller = std::thread([url = server.url()] {
      httplib::Client http(url);
      http.set_read_timeout(30, 0);
      (void)http.Get("/slow");
    });
    // Makes sure the request has reached the server before the block ends, so that the destructor
    // really meets a delayed reply.
    ASSERT_TRUE(server.waitForRequests(1));
  }
  caller.join();
  // Less than both the 60 s delay and the caller's 30 s read time-out, so passing means neither
  // was waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace tideloom::testing
