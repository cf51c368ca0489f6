/*
 * Serves metrics over POSIX sockets from one thread, with poll() for waiting and an eventfd for
 * stopping. start() binds the address, makes the eventfd and hands both descriptors to the server
 * before its thread runs serve(). That loop owns the client descriptors as plain ints, so each
 * path that drops a connection must close its descriptor itself. A request is gathered in the
 * connection's buffer, turned into a full response by answerMetricsRequest(), and sent from that
 * same buffer. The destructor signals the eventfd, joins the thread, and only then closes the two
 * shared descriptors.
 */
#include "service/metrics_server.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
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

// Splitting at the last colon keeps an IPv6 host whole: "[::1]:0" becomes "::1" and "0", the form
// getaddrinfo takes. The number is parsed only to check it; the port goes on as text.
support::Result<HostPort> splitAddress(std::string_view address) {
  const size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return support::fail(support::ErrorKind::Refused, "expected HOST:PORT");
  std::string_view host = address.substr(0, colon);
  const std::string_view port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  unsigned number = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  // Comparing `end` with the port's end refuses trailing characters, as in "80a", which from_chars
  // alone accepts as 80. Five characters can still be too large, such as "65536", hence the range
  // check.
  if (host.empty() || port.empty() || port.size() > 5 || ec != std::errc() || end != port.data() + port.size() ||
      number > 65535) {
    return support::fail(support::ErrorKind::Refused, "expected HOST:PORT");
  }
  return HostPort{std::string(host), std::string(port)};
}

// The first of the host's addresses that can be bound, listening.
support::Result<int> listenOn(const HostPort& where) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port is known to be a number, so no service name is looked up.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(where.host.c_str(), where.port.c_str(), &hints, &found); rc != 0) {
    return support::fail(support::ErrorKind::LocalIo, gai_strerror(rc));
  }
  // The error reported if the list offers no address to try; otherwise the last failed attempt
  // replaces it.
  int lastError = EADDRNOTAVAIL;
  int fd = -1;
  for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    // Non-blocking, so that the accept loop in serve() ends when no client is waiting instead of
    // stopping the thread there.
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    const int on = 1;
    // Lets a restarted node bind its port again while old connections on it are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 128) != 0) {
      // errno is saved first, as close() may change it. Setting fd back to -1 makes the loop try
      // the next address.
      lastError = errno;
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) return support::fail(support::ErrorKind::LocalIo, std::strerror(lastError));
  return fd;
}

std::string localAddress(int fd) {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  // Asks the socket rather than repeating the input, so port 0 shows up as the port the system
  // chose.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return "?";
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    return fmt::format("[{}]:{}", text, ntohs(in6->sin6_port));
  }
  const auto* in4 = reinterpret_cast<const sockaddr_in*>(&addr);
  inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text);
  return fmt::format("{}:{}", text, ntohs(in4->sin_port));
}

// The length is that of the full body even when the body is left out, as HEAD needs. extraHeaders
// is either empty or whole header lines, each with its CRLF.
std::string response(std::string_view status, std::string_view contentType, std::string_view body, bool withBody = true,
                     std::string_view extraHeaders = "") {
  return fmt::format("HTTP/1.1 {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n{}Connection: close\r\n\r\n{}", status,
                     contentType, body.size(), extraHeaders, withBody ? body : std::string_view());
}

std::string badRequest() { return response("400 Bad Request", "text/plain; charset=utf-8", "bad request\n"); }

// A client connection: it reads one request head, writes the answer, then waits for the client
// to close (so that unread bytes never turn the close into a reset that loses the answer).
struct Connection {
  enum class State { Reading, Writing, Draining };
  int fd = -1;
  State state = State::Reading;
  std::string data;  // the request so far, then the answer
  size_t sent = 0;
  Clock::time_point deadline;
};

}  // namespace

// "GET /metrics?x=1 HTTP/1.1" gives method "GET" and path "/metrics", as the query is cut off. The
// line must have exactly two spaces and a version starting with "HTTP/1.", or the answer is 400.
// The path is checked before the method, so a POST to another path gets 404, not 405.
std::string answerMetricsRequest(std::string_view head, const std::function<std::string()>& render) {
  const std::string_view line = head.substr(0, head.find_first_of("\r\n"));
  const size_t firstSpace = line.find(' ');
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
  const auto listenFd = listenOn(*where);
  if (!listenFd.has_value()) return failure(listenFd.error());
  const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) {
    // The message is taken from errno before close() can change it. No server object owns the
    // listener yet, so it is closed by hand.
    const support::Error why{support::ErrorKind::LocalIo, 0, std::strerror(errno)};
    close(*listenFd);
    return failure(why);
  }
  // From here the server owns both descriptors, and its destructor closes them.
  std::unique_ptr<MetricsServer> server(
      new MetricsServer(*listenFd, wakeFd, localAddress(*listenFd), std::move(render), limits));
  server->thread_ = support::startThread([s = server.get()] { s->serve(); });
  return server;
}

MetricsServer::MetricsServer(int listenFd, int wakeFd, std::string address, std::function<std::string()> render,
                             MetricsLimits limits)
    : listenFd_(listenFd), wakeFd_(wakeFd), address_(std::move(address)), render_(std::move(render)), limits_(limits) {}

MetricsServer::~MetricsServer() {
  // An eventfd takes writes of 8 bytes, hence the uint64_t.
  const uint64_t one = 1;
  [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
  // Closing before the join would let serve() poll a descriptor number that the process may
  // already have reused.
  if (thread_.joinable()) thread_.join();
  close(wakeFd_);
  close(listenFd_);
}

void MetricsServer::serve() {
  std::vector<Connection> connections;
  std::vector<pollfd> polled;
  for (;;) {
    const Clock::time_point now = Clock::now();
    // Connections past their time are dropped, answered or not.
    std::erase_if(connections, [now](const Connection& c) {
      if (c.deadline > now) return false;
      close(c.fd);
      return true;
    });

    polled.clear();
    // Slot 0 is the eventfd, slot 1 the listener, and connection i has slot i + 2.
    polled.push_back({wakeFd_, POLLIN, 0});
    polled.push_back({listenFd_, POLLIN, 0});
    int timeout = -1;
    for (const Connection& c : connections) {
      polled.push_back({c.fd, static_cast<short>(c.state == Connection::State::Writing ? POLLOUT : POLLIN), 0});
      // Only connections with time left remain, so rounding up gives at least 1 ms: 0.2 ms waits 1
      // rather than spinning at 0. That leaves -1, poll's endless wait, for when there are no
      // connections.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now).count();
      timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
    }
    // After an interrupted wait each revents is still the 0 it was pushed with, so the pass does
    // nothing and the next one computes a new timeout.
    if (poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) return;
    if (polled[0].revents != 0) break;

    for (size_t i = 0; i < connections.size(); ++i) {
      Connection& c = connections[i];
      const short events = polled[i + 2].revents;
      // Errors and hang-ups are reported here too, even though they were not asked for; the send
      // or recv below then finds them.
      if (events == 0) continue;
      bool done = false;
      if (c.state == Connection::State::Writing) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error for this client instead
        // of a SIGPIPE for the process.
        const ssize_t n = send(c.fd, c.data.data() + c.sent, c.data.size() - c.sent, MSG_NOSIGNAL);
        if (n > 0) c.sent += static_cast<size_t>(n);
        if (n < 0 && errno != EAGAIN && errno != EINTR) done = true;
        if (!done && c.sent == c.data.size()) {
          // Closes only the sending side: the client sees the answer end, and its own close later
          // arrives as a recv of 0.
          shutdown(c.fd, SHUT_WR);
          c.state = Connection::State::Draining;
          c.data.clear();
        }
      } else {
        char buffer[4096];
        const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
          done = true;
        } else if (n > 0 && c.state == Connection::State::Reading) {
          c.data.append(buffer, static_cast<size_t>(n));
          size_t end = c.data.find("\r\n\r\n");
          if (end == std::string::npos) end = c.data.find("\n\n");
          // Checks where the head ends, so bytes after the blank line do not count against it.
          // Without a blank line in range, more than the limit held means a 400; less means
          // waiting for more.
          if (end != std::string::npos && end <= limits_.maxRequestBytes) {
            // The old text is read through a view and replaced only when the new string is
            // complete.
            c.data = answerMetricsRequest(std::string_view(c.data).substr(0, end), render_);
            c.state = Connection::State::Writing;
          } else if (c.data.size() > limits_.maxRequestBytes) {
            c.data = badRequest();
            c.state = Connection::State::Writing;
          }
        }
      }
      if (done) {
        close(c.fd);
        // Marks the entry for removal after the pass; erasing it here would shift later
        // connections away from their poll slots.
        c.fd = -1;
      }
    }
    std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });

    if ((polled[1].revents & POLLIN) != 0) {
      for (;;) {
        // The flags are given again because accepted sockets do not inherit them from the listener
        // on Linux.
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        // Every new connection is served: at the cap the oldest one that waits on its client
        // (its request unfinished, or its answer sent) makes room, so that idle clients can
        // never keep a scrape out.
        if (connections.size() >= limits_.maxConnections) {
          // The vector is in order of arrival, so the first match is the oldest; the front one
          // goes only when every connection is being written to.
          auto oldest = std::find_if(connections.begin(), connections.end(),
                                     [](const Connection& c) { return c.state != Connection::State::Writing; });
          if (oldest == connections.end()) oldest = connections.begin();
          close(oldest->fd);
          connections.erase(oldest);
        }
        // The time allowed runs from the accept and is not renewed by later reads or writes.
        connections.push_back(Connection{.fd = fd,
                                         .state = Connection::State::Reading,
                                         .data = {},
                                         .sent = 0,
                                         .deadline = Clock::now() + limits_.requestTime});
      }
    }
  }
  // A stop closes open connections at once, even with an answer half sent.
  for (const Connection& c : connections) close(c.fd);
}

}  // namespace tideloom::service
