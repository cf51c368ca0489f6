// Winsock: started once for the process, sockets that no child inherits, and WSAPoll, which waits
// on sockets only; so the waker is a connected pair of loopback sockets.
#include "service/server_socket.hpp"

#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <vector>

#include <fmt/core.h>

#include "support/windows_error.hpp"

namespace tideloom::service::net {
namespace {

SOCKET handleOf(const Socket& socket) { return static_cast<SOCKET>(socket.native()); }

Socket own(SOCKET s) { return s == INVALID_SOCKET ? Socket() : Socket(static_cast<NativeSocket>(s)); }

// The reasons a user meets most, in the words the Linux program uses; the system's text for the rest.
std::string socketErrorText(int code) {
  switch (code) {
    case WSAEADDRINUSE:
      return "Address already in use";
    case WSAEADDRNOTAVAIL:
      return "Cannot assign requested address";
    case WSAEACCES:
      return "Permission denied";
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA:
      return "Name or service not known";
    default:
      return support::windowsErrorText(static_cast<unsigned long>(code));
  }
}

tl::unexpected<support::Error> socketFailure(int code = WSAGetLastError()) {
  return support::fail(support::ErrorKind::LocalIo, socketErrorText(code));
}

// WSAStartup once; its failure is the first socket call's.
bool socketsStarted() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) WSASetLastError(WSASYSNOTREADY);
  return started;
}

bool makeNonBlocking(const Socket& socket) {
  u_long on = 1;
  return ioctlsocket(handleOf(socket), FIONBIO, &on) == 0;
}

Socket newSocket(int family, int type, int protocol) {
  Socket made = own(WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
  if (made && !makeNonBlocking(made)) return Socket();
  return made;
}

bool tryLater() {
  const int error = WSAGetLastError();
  return error == WSAEWOULDBLOCK || error == WSAEINTR || error == WSAEINPROGRESS;
}

int partOf(size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

}  // namespace

void Socket::reset() {
  if (native_ != kNoSocket) closesocket(static_cast<SOCKET>(std::exchange(native_, kNoSocket)));
}

support::Result<Socket> listenOn(const std::string& host, const std::string& port) {
  if (!socketsStarted()) return socketFailure();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return socketFailure(rc);
  }
  int lastError = WSAEADDRNOTAVAIL;
  Socket listening;
  for (const addrinfo* a = found; a != nullptr && !listening; a = a->ai_next) {
    Socket candidate = newSocket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (!candidate) {
      lastError = WSAGetLastError();
      continue;
    }
    // Windows lets another program bind the same port over a plain socket; this one is ours alone.
    const BOOL on = TRUE;
    setsockopt(handleOf(candidate), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    if (bind(handleOf(candidate), a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0 ||
        listen(handleOf(candidate), 128) != 0) {
      lastError = WSAGetLastError();
      continue;
    }
    listening = std::move(candidate);
  }
  freeaddrinfo(found);
  if (!listening) return socketFailure(lastError);
  return listening;
}

std::string localAddress(const Socket& socket) {
  sockaddr_storage addr{};
  int length = sizeof addr;
  if (getsockname(handleOf(socket), reinterpret_cast<sockaddr*>(&addr), &length) != 0) return "?";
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
  Socket client = own(accept(handleOf(listener), nullptr, nullptr));
  if (!client) return client;
  // What the listening socket had is not sure to pass on: set both again.
  SetHandleInformation(reinterpret_cast<HANDLE>(client.native()), HANDLE_FLAG_INHERIT, 0);
  if (!makeNonBlocking(client)) return Socket();
  return client;
}

Transfer sendSome(const Socket& socket, const char* data, size_t size) {
  const int n = send(handleOf(socket), data, partOf(size), 0);
  if (n >= 0) return {.bytes = static_cast<size_t>(n), .ended = false};
  return {.bytes = 0, .ended = !tryLater()};
}

Transfer receiveSome(const Socket& socket, char* buffer, size_t size) {
  const int n = recv(handleOf(socket), buffer, partOf(size), 0);
  if (n > 0) return {.bytes = static_cast<size_t>(n), .ended = false};
  return {.bytes = 0, .ended = n == 0 || !tryLater()};
}

void endSending(const Socket& socket) { shutdown(handleOf(socket), SD_SEND); }

bool waitReady(std::span<Watch> watches, int timeoutMs) {
  std::vector<WSAPOLLFD> polled;
  polled.reserve(watches.size());
  for (const Watch& w : watches) {
    // The normal-data events alone: WSAPoll refuses some of the others that POLLIN names on POSIX.
    polled.push_back({static_cast<SOCKET>(w.socket), static_cast<SHORT>(w.forWriting ? POLLWRNORM : POLLRDNORM), 0});
  }
  const int rc = WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), timeoutMs);
  for (size_t i = 0; i < watches.size(); ++i) watches[i].ready = rc > 0 && polled[i].revents != 0;
  return rc != SOCKET_ERROR;
}

support::Result<Waker> Waker::make() {
  if (!socketsStarted()) return socketFailure();
  // A listener on a loopback port of the system's choice, for the one connection of the pair.
  Socket listener = newSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof addr;
  if (!listener || bind(handleOf(listener), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(handleOf(listener), 1) != 0 ||
      getsockname(handleOf(listener), reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    return socketFailure();
  }
  Socket writeEnd = newSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (!writeEnd) return socketFailure();
  if (connect(handleOf(writeEnd), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 &&
      WSAGetLastError() != WSAEWOULDBLOCK) {
    return socketFailure();
  }
  // The connection completes on loopback at once; the wait bounds it all the same.
  std::vector<Watch> accepting{{.socket = listener.native(), .forWriting = false, .ready = false}};
  if (!waitReady(accepting, 5000)) return socketFailure();
  if (!accepting[0].ready) return socketFailure(WSAETIMEDOUT);
  Socket readEnd = acceptClient(listener);
  if (!readEnd) return socketFailure();
  return Waker(std::move(readEnd), std::move(writeEnd));
}

void Waker::wake() const {
  const char one = 1;
  send(handleOf(writeEnd_), &one, 1, 0);
}

}  // namespace tideloom::service::net
