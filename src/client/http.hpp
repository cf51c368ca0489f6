#pragma once
// The libcurl side of a Client: process-wide initialisation, a share of DNS and TLS sessions,
// and a pool of easy handles. Each exchange takes one handle for itself, so concurrent exchanges
// never touch the same handle, and a handle returned to the pool keeps its live connections for
// the next exchange (connection reuse without sharing connections between threads, which this
// libcurl generation does not support safely). Nothing is made before it is needed: a one-shot
// command creates one handle and no share, which comes with the second handle.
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
  // Cleans the handle up on return instead of keeping it (it was given large buffers).
  void discardAfterUse() { keep_ = false; }
  // curl's own words for the last failure (empty until a failure), for error texts.
  const char* errorText() const { return error_; }

 private:
  friend class Http;
  const Http* owner_;
  CURL* curl_;
  bool keep_ = true;
  char error_[CURL_ERROR_SIZE] = {};
};

class Http {
 public:
  explicit Http(std::chrono::milliseconds timeout);
  ~Http();
  Http(const Http&) = delete;
  Http& operator=(const Http&) = delete;

  // A handle with every shared setting applied: http and https only, no redirects followed by
  // libcurl (request.cpp follows them), certificate checks and the custom CA from SSL_CERT_FILE /
  // SSL_CERT_DIR, no signals. nullptr only when libcurl is out of memory.
  std::unique_ptr<Handle> acquire() const;
  // The overall time-out of one exchange, redirects included.
  std::chrono::milliseconds timeout() const { return timeout_; }

 private:
  friend class Handle;
  void release(CURL* curl, bool keep) const;
  CURLSH* makeShare() const;
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);

  std::chrono::milliseconds timeout_;
  std::string caFile_;
  std::string caDir_;
  mutable std::mutex shareLocks_[CURL_LOCK_DATA_LAST];
  mutable std::mutex poolMu_;
  mutable CURLSH* share_ = nullptr;  // made when a second handle is
  mutable size_t handles_ = 0;       // handles in existence, lent or idle
  mutable std::vector<CURL*> idle_;
};

// Only these statuses are redirects; any other reply, a 300, 304 or 305 with a Location
// included, is the final answer.
bool isRedirect(long status);

// Tracks the status lines and the headers that matter of each reply (redirects and interim
// replies included), so that a failure can be told apart (no reply at all, or a reply whose body
// broke off) and the body can be decoded.
struct ReplyHead {
  long status = 0;
  bool complete = false;  // the header block of the latest response has ended
  bool location = false;  // ... and it named a Location
  std::string encoding;   // ... and its Content-Encoding ("" when none)
  // A redirect that is followed: its own body is not the reply.
  bool followed() const { return complete && isRedirect(status) && location; }
  // True once the final reply's headers are in: a failure after this is a failure of the body.
  bool began() const { return complete && status >= 200 && !followed(); }
};
size_t onHeaderLine(char* data, size_t size, size_t count, void* head);

// One line for a transport failure: "<METHOD> <shown URL>: <curl's words>", the words prefixed
// with "proxy <proxy URL> failed: " when they name the address of the proxy that libcurl takes
// from the environment for `current` (the URL the failing request went to).
std::string transportError(std::string_view method, std::string_view shown, std::string_view current, CURLcode code,
                           const Handle& h);
// The proxy that libcurl takes from the environment for this URL's scheme, as written there
// ("" for none). NO_PROXY is not consulted: this names a proxy in error texts, it routes nothing.
std::string proxyFor(std::string_view url);
// How libcurl's connect failures name that proxy: "<host> port <port>", the port 1080 (443 for an
// https proxy) when none is written; "" when the text is no usable proxy URL.
std::string proxyAddress(std::string_view proxy);
// Remembers the passwords of every proxy setting in the environment as secrets, so that no
// output shows them (a proxy's error page may quote its settings).
void rememberProxyPasswords();

}  // namespace tideloom::client::detail
