// The metrics endpoint over real loopback sockets: the answers, and clients that send too much,
// too slowly or nothing at all.
#include "service/metrics_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/raw_client.hpp"

namespace tideloom::service {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tideloom::testing::RawClient;

std::string get(const std::string& address, const std::string& request) {
  RawClient client(address);
  EXPECT_TRUE(client.connected());
  client.send(request);
  return client.readAll();
}

class ThreadedMetricsServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = MetricsServer::start(
        "127.0.0.1:0", [this] { return "tideloom_jobs_done_total " + std::to_string(++renders_) + "\n"; },
        MetricsLimits{.maxRequestBytes = 1024, .requestTime = 300ms, .maxConnections = 4});
    ASSERT_TRUE(started.has_value()) << started.error().message;
    server_ = std::move(*started);
  }

  std::atomic<int> renders_{0};
  std::unique_ptr<MetricsServer> server_;
};

TEST_F(ThreadedMetricsServerTest, AnswersByPathAndMethod) {
  ASSERT_TRUE(server_->address().starts_with("127.0.0.1:")) << server_->address();
  EXPECT_NE(server_->address(), "127.0.0.1:0");
  const struct {
    const char* name;
    std::string request;
    std::string want;
  } cases[] = {
      {"metrics", "GET /metrics HTTP/1.1\r\nHost: x\r\nAccept: text/plain\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\nContent-Length: 27\r\n"
       "Connection: close\r\n\r\ntideloom_jobs_done_total 1\n"},
      {"query ignored, bare newlines", "GET /metrics?x=1 HTTP/1.0\n\n",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\nContent-Length: 27\r\n"
       "Connection: close\r\n\r\ntideloom_jobs_done_total 2\n"},
      {"head", "HEAD /metrics HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\nContent-Length: 27\r\n"
       "Connection: close\r\n\r\n"},
      {"other path", "GET /metrics/x HTTP/1.1\r\n\r\n",
       "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 10\r\n"
       "Connection: close\r\n\r\nnot found\n"},
      {"root", "GET / HTTP/1.1\r\n\r\n",
       "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 10\r\n"
       "Connection: close\r\n\r\nnot found\n"},
      {"post", "POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 19\r\n"
       "Allow: GET, HEAD\r\nConnection: close\r\n\r\nmethod not allowed\n"},
      {"no version", "GET /metrics\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 12\r\n"
       "Connection: close\r\n\r\nbad request\n"},
      {"not HTTP", std::string("\x16\x03\x01\x02\x00 x y\r\n\r\n", 13),
       "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 12\r\n"
       "Connection: close\r\n\r\nbad request\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(get(server_->address(), c.request), c.want);
  }
}

TEST_F(ThreadedMetricsServerTest, AnOversizedRequestIsRefusedAndClosed) {
  RawClient client(server_->address());
  ASSERT_TRUE(client.connected());
  client.send("GET /metrics HTTP/1.1\r\nX-Fill: " + std::string(4000, 'a'));
  const std::string reply = client.readAll();
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 400 Bad Request\r\n")) << reply.substr(0, 100);
  EXPECT_TRUE(client.closedByServer());
  EXPECT_EQ(renders_.load(), 0);
}

// Silent and half-sent requests neither hold the endpoint up for others nor stay open.
TEST_F(ThreadedMetricsServerTest, SlowClientsAreDroppedAndOthersServed) {
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 3; ++i) {
    idle.push_back(std::make_unique<RawClient>(server_->address()));
    ASSERT_TRUE(idle.back()->connected());
  }
  idle[1]->send("GET /metr");
  const auto start = Clock::now();
  EXPECT_TRUE(get(server_->address(), "GET /metrics HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 200 OK"));
  EXPECT_LT(Clock::now() - start, 250ms) << "a waiting client held the others up";

  for (const auto& client : idle) {
    EXPECT_EQ(client->readAll(3s), "");
    EXPECT_TRUE(client->closedByServer());
  }
}

// Idle clients that fill every place cannot keep a scrape out: the oldest of them makes room,
// long before its own deadline.
TEST(ThreadedMetricsServerCapTest, AtTheCapTheOldestIdleClientMakesRoom) {
  auto started = MetricsServer::start(
      "127.0.0.1:0", [] { return std::string("up 1\n"); },
      MetricsLimits{.maxRequestBytes = 1024, .requestTime = 60s, .maxConnections = 4});
  ASSERT_TRUE(started.has_value()) << started.error().message;
  const std::string address = (*started)->address();
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<RawClient>(address));
    ASSERT_TRUE(idle.back()->connected());
  }
  idle[3]->send("GET /met");  // waiting on its client too
  ASSERT_TRUE(get(address, "GET /metrics HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 200 OK"));
  EXPECT_EQ(idle[0]->readAll(5s), "");
  EXPECT_TRUE(idle[0]->closedByServer()) << "the oldest idle client was kept";
  for (size_t i = 1; i < idle.size(); ++i) {
    EXPECT_EQ(idle[i]->readAll(100ms), "");
    EXPECT_FALSE(idle[i]->closedByServer()) << "client " << i << " was closed before its time";
  }
}

TEST(MetricsServerStartTest, AddressesThatCannotBeServed) {
  auto first = MetricsServer::start("127.0.0.1:0", [] { return std::string(); });
  ASSERT_TRUE(first.has_value());
  const std::string taken = (*first)->address();
  const struct {
    std::string address;
    std::string error;
  } cases[] = {
      {taken, "cannot serve metrics on " + taken + ": Address already in use"},
      {"9101", "cannot serve metrics on 9101: expected HOST:PORT"},
      {":9101", "cannot serve metrics on :9101: expected HOST:PORT"},
      {"127.0.0.1:", "cannot serve metrics on 127.0.0.1:: expected HOST:PORT"},
      {"127.0.0.1:65536", "cannot serve metrics on 127.0.0.1:65536: expected HOST:PORT"},
      {"127.0.0.1:-1", "cannot serve metrics on 127.0.0.1:-1: expected HOST:PORT"},
      {"127.0.0.1:80x", "cannot serve metrics on 127.0.0.1:80x: expected HOST:PORT"},
      {"192.0.2.1:9101", "cannot serve metrics on 192.0.2.1:9101: Cannot assign requested address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const auto started = MetricsServer::start(c.address, [] { return std::string(); });
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().message, c.error);
  }
  // Host names and bracketed IPv6 addresses resolve; ::1 may be missing where IPv6 is off.
  const auto named = MetricsServer::start("localhost:0", [] { return std::string(); });
  EXPECT_TRUE(named.has_value());
  const auto v6 = MetricsServer::start("[::1]:0", [] { return std::string(); });
  if (v6.has_value()) {
    EXPECT_TRUE((*v6)->address().starts_with("[::1]:")) << (*v6)->address();
  }
}

}  // namespace
}  // namespace tideloom::service
