#pragma once
// Error values. Every fallible operation returns Result<T> or Status. An Error carries the exact
// text that reaches the user and, apart from it, what went wrong, so that callers decide by the
// kind and the status and never by reading the text. Use only has_value, *, ->, error(),
// value_or, and_then, or_else.
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

namespace tideloom::support {

enum class ErrorKind {
  Transport,   // no reply: name resolution, connection, TLS, time-out, a redirect not followed
  HttpStatus,  // the server answered with a status of 300 or above; Error::status holds it
  Decode,      // a reply or a document that does not read as what it must be
  Refused,     // our own rules refused it: a URL, another origin, a size cap, a bad argument
  LocalIo,     // this machine: files, directories, the terminal, sockets, memory
};

struct Error {
  ErrorKind kind = ErrorKind::LocalIo;
  int status = 0;  // the HTTP status for ErrorKind::HttpStatus, else 0
  std::string message;
};

template <class T>
using Result = tl::expected<T, Error>;
using Status = tl::expected<void, Error>;

inline tl::unexpected<Error> fail(ErrorKind kind, std::string message) {
  return tl::unexpected<Error>(Error{kind, 0, std::move(message)});
}

// A reply the server refused with `status`.
inline tl::unexpected<Error> failStatus(int status, std::string message) {
  return tl::unexpected<Error>(Error{ErrorKind::HttpStatus, status, std::move(message)});
}

// The same error with the caller's words in front of its text ("login check failed: ").
inline Error prefixed(std::string_view prefix, Error error) {
  error.message.insert(0, prefix);
  return error;
}

}  // namespace tideloom::support
