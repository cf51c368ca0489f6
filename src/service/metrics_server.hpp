#pragma once
// A small HTTP endpoint for Prometheus: GET (or HEAD) /metrics answers with the text that
// `render` returns; other paths answer 404, other methods 405, anything unreadable 400. One
// thread serves every connection from one poll loop, up to 64 at once: beyond that the oldest one
// that waits on its client is closed. Each request must arrive whole, at most 8 KiB, within 5 s,
// and every connection is closed after its answer, so no client can hold the endpoint, keep a
// scrape waiting, or grow its memory.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "service/server_socket.hpp"
#include "support/error.hpp"

namespace tideloom::service {

struct MetricsLimits {
  size_t maxRequestBytes = 8 * 1024;
  std::chrono::milliseconds requestTime{5000};
  size_t maxConnections = 64;
};

class MetricsServer {
 public:
  // Listens on "HOST:PORT": an IPv4 address, "[IPv6]" or a host name, and a port (0 lets the
  // system choose). Fails with "cannot serve metrics on …: <reason>".
  static support::Result<std::unique_ptr<MetricsServer>> start(std::string_view address,
                                                               std::function<std::string()> render,
                                                               MetricsLimits limits = {});
  ~MetricsServer();  // stops serving and waits for the thread
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  // Where it listens, with the port it got: "127.0.0.1:9101", "[::1]:9101".
  const std::string& address() const { return address_; }

 private:
  MetricsServer(net::Socket listener, net::Waker waker, std::string address, std::function<std::string()> render,
                MetricsLimits limits);
  void serve();

  net::Socket listener_;
  net::Waker waker_;  // ends serve()
  std::string address_;
  std::function<std::string()> render_;
  MetricsLimits limits_;
  std::thread thread_;
};

// The answer to one request head (the bytes up to the blank line): the whole HTTP response.
std::string answerMetricsRequest(std::string_view head, const std::function<std::string()>& render);

}  // namespace tideloom::service
