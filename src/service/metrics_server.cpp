/*
 * Answers metrics scrapes from one thread that polls a waker, a listener and the open client
 * connections. start() parses the address, opens the listener and the waker, and only then starts
 * serve(). Each pass there drops overdue connections, waits, moves each ready one on by a single
 * read or write, and takes new clients last. A connection goes from Reading through Writing to
 * Draining and carries one answer. The connection list is local to serve(), so it needs no lock;
 * the destructor ends the loop through the waker and then joins.
 */
#include "service/metrics_server.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include <fmt/core.h>

#include "support/live_tasks.hpp"

namespace tideloom::service {
namespace {

using Clock = std::chrono::steady_clock;

struct HostPort {
  std::string host;
  std::string port;
};

// The last colon splits the text, so "[::1]:9101" gives host "::1" and port "9101". The port must
// be digits to its end: "91x" stops short, "70000" exceeds 65535, and "009101" is refused for its
// six characters. Port 0 passes.
support::Result<HostPort> splitAddress(std::string_view address) {
  const size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return support::fail(support::ErrorKind::Refused, "expected HOST:PORT");
  std::string_view host = address.substr(0, colon);
  const std::string_view port = address.substr(colon + 1);
  // Brackets go before the empty check below, so "[]:9101" is refused just as ":9101" is.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  unsigned number = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (host.empty() || port.empty() || port.size() > 5 || ec != std::errc() || end != port.data() + port.size() ||
      number > 65535) {
    return support::fail(support::ErrorKind::Refused, "expected HOST:PORT");
  }
  return HostPort{std::string(host), std::string(port)};
}

// Content-Length counts the body even when withBody is false, so a HEAD reply states the length a
// GET would get. Text in extraHeaders must bring its own CRLF, since the Connection line follows
// it directly.
std::string response(std::string_view status, std::string_view contentType, std::string_view body, bool withBody = true,
                     std::string_view extraHeaders = "") {
  return fmt::format("HTTP/1.1 {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n{}Connection: close\r\n\r\n{}", status,
                     contentType, body.size(), extraHeaders, withBody ? body : std::string_view());
}

std::string badRequest() { return response("400 Bad Request", "text/plain; charset=utf-8", "bad request\n"); }

// A client connection: it reads one request head, writes the answer, then waits for the client
// to close (so that unread bytes never turn the close into a reset that loses the answer).
struct Connection {
  enum class State { Reading, Writing, Draining, Done };
  net::Socket socket;
  State state = State::Reading;
  std::string data;  // the request so far, then the answer
  size_t sent = 0;
  Clock::time_point deadline;
};

// The wait until the first connection's deadline, in whole milliseconds; -1 for none.
int untilFirstDeadline(const std::vector<Connection>& connections, Clock::time_point now) {
  int timeout = -1;
  for (const Connection& c : connections) {
    // Rounded up: 0.4 ms left becomes 1, as a wait of 0 would spin until the deadline passes.
    // serve() has already dropped what was due at this same `now`, so each value is at least 1 and
    // -1 can mean that none was seen yet; 1200 and then 300 gives 300.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now).count();
    timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
  }
  return timeout;
}

// Sends what the socket takes of the answer; once all of it is sent, waits for the client's end.
void sendAnswer(Connection& c) {
  const net::Transfer sent = net::sendSome(c.socket, c.data.data() + c.sent, c.data.size() - c.sent);
  // After a partial send the state stays Writing, and the next pass goes on from this offset.
  c.sent += sent.bytes;
  if (sent.ended) {
    c.state = Connection::State::Done;
  } else if (c.sent == c.data.size()) {
    net::endSending(c.socket);
    c.state = Connection::State::Draining;
    c.data.clear();
  }
}

// Reads what came: the request head, answered once whole, or after the answer whatever the client
// still sends, until it closes.
void readRequest(Connection& c, const MetricsLimits& limits, const std::function<std::string()>& render) {
  char buffer[4096];
  const net::Transfer got = net::receiveSome(c.socket, buffer, sizeof buffer);
  if (got.ended) {
    c.state = Connection::State::Done;
    return;
  }
  // While draining, what arrives is read and thrown away, and only the client's end changes the
  // state.
  if (c.state != Connection::State::Reading || got.bytes == 0) return;
  c.data.append(buffer, got.bytes);
  // The whole text is searched after each read, because the blank line may arrive split over two
  // of them.
  size_t end = c.data.find("\r\n\r\n");
  if (end == std::string::npos) end = c.data.find("\n\n");
  // The limit applies to where the head ends, not to the bytes held. With 8192 allowed, 8190 held
  // and 4096 more read, a blank line at 8191 is still answered, while one at 9000 gets a 400.
  if (end != std::string::npos && end <= limits.maxRequestBytes) {
    c.data = answerMetricsRequest(std::string_view(c.data).substr(0, end), render);
    c.state = Connection::State::Writing;
  } else if (c.data.size() > limits.maxRequestBytes) {
    c.data = badRequest();
    c.state = Connection::State::Writing;
  }
}

// Every client that waits is taken: at the cap the oldest connection that waits on its client
// (its request unfinished, or its answer sent) makes room, so that idle clients can never keep a
// scrape out.
void acceptWaiting(const net::Socket& listener, std::vector<Connection>& connections, const MetricsLimits& limits) {
  for (;;) {
    net::Socket client = net::acceptClient(listener);
    if (!client) return;
    if (connections.size() >= limits.maxConnections) {
      // New connections go to the back, so the first match is the oldest. One whose answer is
      // being sent is spared unless all are in that state; then the front one goes.
      auto oldest = std::find_if(connections.begin(), connections.end(),
                                 [](const Connection& c) { return c.state != Connection::State::Writing; });
      if (oldest == connections.end()) oldest = connections.begin();
      connections.erase(oldest);
    }
    // The deadline is set once and covers request, answer and draining together; progress does not
    // extend it.
    connections.push_back(Connection{.socket = std::move(client),
                                     .state = Connection::State::Reading,
                                     .data = {},
                                     .sent = 0,
                                     .deadline = Clock::now() + limits.requestTime});
  }
}

}  // namespace

std::string answerMetricsRequest(std::string_view head, const std::function<std::string()>& render) {
  const std::string_view line = head.substr(0, head.find_first_of("\r\n"));
  const size_t firstSpace = line.find(' ');
  // Without a first space the search starts at the line's end and finds nothing, where npos + 1
  // would wrap to 0. For "GET /metrics HTTP/1.1" the spaces are at 3 and 12, so the target is the
  // 8 characters from 4.
  const size_t secondSpace = line.find(' ', firstSpace == std::string_view::npos ? line.size() : firstSpace + 1);
  if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos ||
      line.find(' ', secondSpace + 1) != std::string_view::npos ||
      !line.substr(secondSpace + 1).starts_with("HTTP/1.")) {
    return badRequest();
  }
  const std::string_view method = line.substr(0, firstSpace);
  const std::string_view target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  const std::string_view path = target.substr(0, target.find('?'));
  if (path != "/metrics") return response("404 Not Found", "text/plain; charset=utf-8", "not found\n");
  if (method != "GET" && method != "HEAD") {
    return response("405 Method Not Allowed", "text/plain; charset=utf-8", "method not allowed\n", true,
                    "Allow: GET, HEAD\r\n");
  }
  // HEAD renders the text too, since its length is needed. `render` runs on the serving thread, so
  // while it works no other client is served.
  return response("200 OK", "text/plain; version=0.0.4; charset=utf-8", render(), method == "GET");
}

support::Result<std::unique_ptr<MetricsServer>> MetricsServer::start(std::string_view address,
                                                                     std::function<std::string()> render,
                                                                     MetricsLimits limits) {
  const auto failure = [address](const support::Error& why) {
    return support::fail(why.kind, fmt::format("cannot serve metrics on {}: {}", address, why.message));
  };
  const auto where = splitAddress(address);
  if (!where.has_value()) return failure(where.error());
  auto listener = net::listenOn(where->host, where->port);
  if (!listener.has_value()) return failure(listener.error());
  auto waker = net::Waker::make();
  if (!waker.has_value()) return failure(waker.error());
  // Read before the listener is moved into the server.
  std::string bound = net::localAddress(*listener);
  std::unique_ptr<MetricsServer> server(
      new MetricsServer(std::move(*listener), std::move(*waker), std::move(bound), std::move(render), limits));
  // The thread keeps a bare pointer, which stays valid when the unique_ptr moves and until the
  // destructor has joined.
  server->thread_ = support::startThread([s = server.get()] { s->serve(); });
  return server;
}

MetricsServer::MetricsServer(net::Socket listener, net::Waker waker, std::string address,
                             std::function<std::string()> render, MetricsLimits limits)
    : listener_(std::move(listener)),
      waker_(std::move(waker)),
      address_(std::move(address)),
      render_(std::move(render)),
      limits_(limits) {}

// The join comes before the members are destroyed, because serve() uses the sockets, `render` and
// the limits until it returns.
MetricsServer::~MetricsServer() {
  waker_.wake();
  if (thread_.joinable()) thread_.join();
}

void MetricsServer::serve() {
  std::vector<Connection> connections;  // each closes its socket when it goes
  std::vector<net::Watch> watches;
  for (;;) {
    // Connections past their time are dropped, answered or not.
    const Clock::time_point now = Clock::now();
    std::erase_if(connections, [now](const Connection& c) { return c.deadline <= now; });

    watches.clear();
    // The order is fixed: the waker is 0, the listener 1, and connection i is at i + 2.
    watches.push_back({.socket = waker_.watched(), .forWriting = false, .ready = false});
    watches.push_back({.socket = listener_.native(), .forWriting = false, .ready = false});
    for (const Connection& c : connections) {
      watches.push_back(
          {.socket = c.socket.native(), .forWriting = c.state == Connection::State::Writing, .ready = false});
    }
    if (!net::waitReady(watches, untilFirstDeadline(connections, now)) || watches[0].ready) return;

    for (size_t i = 0; i < connections.size(); ++i) {
      if (!watches[i + 2].ready) continue;
      Connection& c = connections[i];
      if (c.state == Connection::State::Writing) {
        sendAnswer(c);
      } else {
        readRequest(c, limits_, render_);
      }
    }
    // Erased only after the pass, and clients are accepted later still, so that indexes into
    // watches and connections match throughout it. Finished connections also no longer count
    // towards the cap.
    std::erase_if(connections, [](const Connection& c) { return c.state == Connection::State::Done; });
    if (watches[1].ready) acceptWaiting(listener_, connections, limits_);
  }
}

}  // namespace tideloom::service
