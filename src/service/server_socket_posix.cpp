/*
 * Wraps BSD sockets, poll and an eventfd for a single-threaded style of serving: listenOn makes
 * the listener, waitReady tells which sockets can move on, and the accept, send and receive calls
 * then do what they can without blocking. Socket owns each descriptor and closes it on every path
 * out. Results rest on errno, so it is read before another call can change it.
 */
#include "service/server_socket.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/core.h>

namespace tideloom::service::net {
namespace {

int fdOf(const Socket& socket) { return static_cast<int>(socket.native()); }

// Reads errno, so it is only meaningful straight after a failed call. These errors leave the
// connection usable.
bool tryLater() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

}  // namespace

void Socket::reset() {
  // The field is cleared as the descriptor is taken out, so a second reset, or the destructor
  // after one, closes nothing.
  if (native_ != kNoSocket) close(static_cast<int>(std::exchange(native_, kNoSocket)));
}

// Tries the host's addresses in the resolver's order and keeps the first that binds and listens.
// When none does, the error reported is that of the last one tried.
support::Result<Socket> listenOn(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return support::fail(support::ErrorKind::LocalIo, gai_strerror(rc));
  }
  int lastError = EADDRNOTAVAIL;
  Socket listening;
  for (const addrinfo* a = found; a != nullptr && !listening; a = a->ai_next) {
    Socket candidate(socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (!candidate) {
      lastError = errno;
      continue;
    }
    // A restart binds again at once, past the last connections' TIME_WAIT.
    const int on = 1;
    setsockopt(fdOf(candidate), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fdOf(candidate), a->ai_addr, a->ai_addrlen) != 0 || listen(fdOf(candidate), 128) != 0) {
      // Saved before the candidate's destructor closes its socket, which may change errno.
      lastError = errno;
      continue;
    }
    listening = std::move(candidate);
  }
  freeaddrinfo(found);
  if (!listening) return support::fail(support::ErrorKind::LocalIo, std::strerror(lastError));
  return listening;
}

// Asks the system rather than repeating the configured address, so a listener bound to port 0
// shows the port it was really given.
std::string localAddress(const Socket& socket) {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  if (getsockname(fdOf(socket), reinterpret_cast<sockaddr*>(&addr), &length) != 0) return "?";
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

Socket acceptClient(const Socket& listener) {
  // Linux does not pass the listener's non-blocking flag on to accepted sockets, so both flags are
  // asked for again.
  const int fd = accept4(fdOf(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  return fd < 0 ? Socket() : Socket(fd);
}

Transfer sendSome(const Socket& socket, const char* data, size_t size) {
  // MSG_NOSIGNAL: a client gone turns into an error here, never into SIGPIPE.
  const ssize_t n = send(fdOf(socket), data, size, MSG_NOSIGNAL);
  if (n >= 0) return {.bytes = static_cast<size_t>(n), .ended = false};
  return {.bytes = 0, .ended = !tryLater()};
}

Transfer receiveSome(const Socket& socket, char* buffer, size_t size) {
  const ssize_t n = recv(fdOf(socket), buffer, size, 0);
  if (n > 0) return {.bytes = static_cast<size_t>(n), .ended = false};
  // Zero bytes means the peer closed, but a zero `size` would give the same, so the buffer must
  // have room.
  return {.bytes = 0, .ended = n == 0 || !tryLater()};
}

void endSending(const Socket& socket) { shutdown(fdOf(socket), SHUT_WR); }

bool waitReady(std::span<Watch> watches, int timeoutMs) {
  std::vector<pollfd> polled;
  polled.reserve(watches.size());
  for (const Watch& w : watches) {
    polled.push_back({static_cast<int>(w.socket), static_cast<short>(w.forWriting ? POLLOUT : POLLIN), 0});
  }
  const int rc = poll(polled.data(), polled.size(), timeoutMs);
  // Errors and hang-ups count as ready too, even when not asked for; the next send or receive then
  // finds out what happened.
  for (size_t i = 0; i < watches.size(); ++i) watches[i].ready = rc > 0 && polled[i].revents != 0;
  // A signal ends the wait as a success with nothing ready, so the caller simply goes round again.
  return rc >= 0 || errno == EINTR;
}

support::Result<Waker> Waker::make() {
  // An eventfd: poll watches any descriptor, and one is enough for both ends.
  Socket event(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  // A failed eventfd is -1, the same as kNoSocket, so nothing is closed on this return.
  if (fdOf(event) < 0) return support::fail(support::ErrorKind::LocalIo, std::strerror(errno));
  return Waker(std::move(event), Socket());
}

// The write adds one to the eventfd's counter, which stays readable until someone reads it, so a
// wake before the wait starts is not lost. A write refused because the counter is full does no
// harm: it is readable already.
void Waker::wake() const {
  const uint64_t one = 1;
  [[maybe_unused]] const auto written = write(fdOf(readEnd_), &one, sizeof one);
}

}  // namespace tideloom::service::net
