#pragma once
// The metrics endpoint's sockets as the platform offers them (server_socket_posix.cpp: BSD
// sockets and poll; server_socket_windows.cpp: Winsock and WSAPoll). Every socket made here is
// non-blocking and not inherited by child processes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "support/error.hpp"

namespace tideloom::service::net {

// A socket as the system names it: a descriptor (POSIX) or a SOCKET (Windows).
using NativeSocket = std::intptr_t;
inline constexpr NativeSocket kNoSocket = -1;

// The one owner of a socket: it closes the socket when it goes, and is moved, never copied.
class Socket {
 public:
  Socket() = default;
  explicit Socket(NativeSocket native) : native_(native) {}
  ~Socket() { reset(); }
  Socket(Socket&& other) noexcept : native_(std::exchange(other.native_, kNoSocket)) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      reset();
      native_ = std::exchange(other.native_, kNoSocket);
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  NativeSocket native() const { return native_; }
  explicit operator bool() const { return native_ != kNoSocket; }
  void reset();  // closes it now

 private:
  NativeSocket native_ = kNoSocket;
};

// Listening on the first of the host's addresses that can be bound to the port (a number).
support::Result<Socket> listenOn(const std::string& host, const std::string& port);
// Where the socket is bound: "127.0.0.1:9101", "[::1]:9101".
std::string localAddress(const Socket& socket);
// The next client that waits on the listening socket, or no socket when none waits.
Socket acceptClient(const Socket& listener);

// What a send or a receive did: the bytes it moved, or `ended` when the peer has closed or the
// connection failed. Neither: nothing to do until the socket is ready again.
struct Transfer {
  size_t bytes = 0;
  bool ended = false;
};
Transfer sendSome(const Socket& socket, const char* data, size_t size);
Transfer receiveSome(const Socket& socket, char* buffer, size_t size);
// Nothing more comes from this side: the peer reads the end after what was sent.
void endSending(const Socket& socket);

// One socket of a wait: ready to read (or at its end), or with room to write.
struct Watch {
  NativeSocket socket = kNoSocket;
  bool forWriting = false;
  bool ready = false;  // set by the wait
};
// Waits up to `timeoutMs` (negative: without a limit) for any of the sockets to be ready. False
// when the wait itself failed.
bool waitReady(std::span<Watch> watches, int timeoutMs);

// Ends a waitReady from another thread: `watched()` turns readable once `wake()` is called.
class Waker {
 public:
  static support::Result<Waker> make();
  NativeSocket watched() const { return readEnd_.native(); }
  void wake() const;

 private:
  Waker(Socket readEnd, Socket writeEnd) : readEnd_(std::move(readEnd)), writeEnd_(std::move(writeEnd)) {}
  Socket readEnd_;
  Socket writeEnd_;  // where the platform needs a second end
};

}  // namespace tideloom::service::net
