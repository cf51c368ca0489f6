#pragma once
// One HTTP request as every operation of the client makes it: the URL checked and written as the
// wire wants it, gzip offered and undone, redirects followed by our own rules within the overall
// time-out, and the body of the final reply handed on as it arrives.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "client/http.hpp"
#include "support/error.hpp"

namespace tideloom::client::detail {

struct Request {
  const char* method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::string> headers;  // "Name: value" lines of our own
  // A POST body: fixed bytes, or `length` bytes that `read` produces from `source` (and that
  // `restart` rewinds when a 307 or 308 asks for the body again).
  const std::string* bytes = nullptr;
  int64_t length = 0;
  curl_read_callback read = nullptr;
  void* source = nullptr;
  std::function<void()> restart;
  // libcurl's send and receive buffers, 0 for its defaults (`readSize` is also the most asked of
  // `read` at a time). A handle given a buffer of its own is not kept for reuse afterwards, so
  // that a transfer's large buffers do not outlive it.
  long readSize = 0;
  long receiveSize = 0;
  // Redirects may not leave the origin of `url` (the request carries the node token).
  bool sameOriginOnly = false;
};

// Receives the final reply's body, decoded, piece by piece, with its status. Returns false to
// stop reading.
using BodySink = std::function<bool(std::string_view piece, long status)>;

struct Outcome {
  long status = 0;       // of the final reply; 0 when none came
  bool stopped = false;  // the sink stopped the reading
  // "<METHOD> <url>: <why>" when the exchange failed, else "".
  std::string failure;
  support::ErrorKind failureKind = support::ErrorKind::Transport;
  support::Error error() const { return {failureKind, 0, failure}; }
  // The failure broke off the final reply's body (its status and part of it arrived).
  bool duringBody = false;
};

// Redirects: 301, 302, 303, 307 and 308 with a Location, at most 10, to http and https only; a
// POST turns into a GET on 301, 302 and 303 and is sent again on 307 and 308.
Outcome perform(const Http& http, const Request& request, const BodySink& sink);

}  // namespace tideloom::client::detail
