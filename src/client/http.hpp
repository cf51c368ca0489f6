#pragma once
// The libcurl side of a Client: process-wide initialisation, a share of DNS and TLS sessions,
// and a pool of easy handles. Each exchange takes one handle for itself, so concurrent exchanges
// never touch the same handle, and a handle returned to the pool keeps its live connections for
// the next exchange (connection reuse without sharing connections between threads, which this
// libcurl generation does not support safely).
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

namespace tideloom::client::detail {

class Http;

// An easy handle lent for one exchange; reset to the shared settings, returned on destruction.
class Handle {
 public:
  Handle(const Http& owner, CURL* curl) : owner_(&owner), curl_(curl) {}
  ~Handle();
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  CURL* get() const { return curl_; }
  // curl's own words for the last failure (empty until a failure), for error texts.
  const char* errorText() const { return error_; }

 private:
  friend class Http;
  const Http* owner_;
  CURL* curl_;
  char error_[CURL_ERROR_SIZE] = {};
};

class Http {
 public:
  explicit Http(std::chrono::milliseconds timeout);
  ~Http();
  Http(const Http&) = delete;
  Http& operator=(const Http&) = delete;

  // A handle with every shared setting applied: the overall time-out, redirects (at most 10,
  // http and https only), compressed replies, certificate checks and the custom CA from
  // SSL_CERT_FILE / SSL_CERT_DIR, no signals. nullptr only when libcurl is out of memory.
  std::unique_ptr<Handle> acquire() const;

 private:
  friend class Handle;
  void release(CURL* curl) const;
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);

  std::chrono::milliseconds timeout_;
  std::string caFile_;
  std::string caDir_;
  CURLSH* share_ = nullptr;
  mutable std::mutex shareLocks_[CURL_LOCK_DATA_LAST];
  mutable std::mutex poolMu_;
  mutable std::vector<CURL*> idle_;
};

// Tracks the status lines of a reply (redirects and interim replies included), so that a failure
// can be told apart: no reply at all, or a reply whose body broke off.
struct ReplyHead {
  long status = 0;
  bool complete = false;  // the header block of the latest response has ended
  bool location = false;  // ... and it named a Location
  // True once the final reply's headers are in: a failure after this is a failure of the body.
  bool began() const { return complete && status >= 200 && !(status >= 300 && status < 400 && location); }
};
size_t onHeaderLine(char* data, size_t size, size_t count, void* head);

// Why the URL must not be sent ("unsupported URL scheme ...", a control character), or "".
std::string urlProblem(std::string_view url);
// The URL for error texts: user name and password dropped, control characters escaped.
std::string shownURL(std::string_view url);
// Whether a request that was sent to `from` may carry the node token to `to` after a redirect:
// the same host, and never from https down to http.
bool sameServer(std::string_view from, std::string_view to);
// One line for a transport failure: "<METHOD> <url>: <curl's words>".
std::string transportError(std::string_view method, std::string_view url, CURLcode code, const Handle& h);

}  // namespace tideloom::client::detail
