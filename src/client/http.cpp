#include "client/http.hpp"

#include <utility>

#include "client/url.hpp"
#include "support/environment.hpp"
#include "support/text.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace tideloom::client::detail {

namespace {

// Idle handles kept for reuse; more than this many concurrent exchanges is unusual here.
constexpr size_t kMaxIdle = 8;

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

Handle::~Handle() { owner_->release(curl_, keep_); }

Http::Http(std::chrono::milliseconds timeout, std::stop_token cancel)
    : timeout_(timeout),
      cancel_(std::move(cancel)),
      caFile_(support::envOr("SSL_CERT_FILE")),
      caDir_(support::envOr("SSL_CERT_DIR")) {
  globalInit();
}

Http::~Http() {
  for (CURL* c : idle_) curl_easy_cleanup(c);
  if (share_) curl_share_cleanup(share_);
}

void Http::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<Http*>(self)->shareLocks_[data].lock();
}

void Http::unlock(CURL*, curl_lock_data data, void* self) { static_cast<Http*>(self)->shareLocks_[data].unlock(); }

CURLSH* Http::makeShare() const {
  CURLSH* share = curl_share_init();
  if (share) {
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Http::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Http::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  return share;
}

std::unique_ptr<Handle> Http::acquire() const {
  CURL* curl = nullptr;
  CURLSH* share = nullptr;
  {
    std::lock_guard lock(poolMu_);
    if (!idle_.empty()) {
      curl = idle_.back();
      idle_.pop_back();
    } else {
      // With one handle its own caches are all there is to share.
      if (handles_ > 0 && !share_) share_ = makeShare();
      ++handles_;
    }
    share = share_;
  }
  if (curl) {
    curl_easy_reset(curl);  // keeps its live connections, caches and share
  } else {
    curl = curl_easy_init();
    if (!curl) {
      std::lock_guard lock(poolMu_);
      --handles_;
      return nullptr;
    }
    // Only a new handle joins the share: one that has made TLS sessions of its own would lose
    // its session cache to the share's (libcurl does not free it).
    if (share) curl_easy_setopt(curl, CURLOPT_SHARE, share);
  }
  auto h = std::make_unique<Handle>(*this, curl);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, h->error_);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
  // libcurl speaks many protocols; a URL named by a server must reach only these two.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed by request.cpp: libcurl would also follow a 300, 304 or 305 that
  // names a Location. Content codings are undone there too (gzip only, everything else kept).
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // URLs go out as they stand: an id such as "a/../b" must not become another path.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  // A proxy's "200 Connection established" is not the server's reply; keep it out of the head.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // libcurl does not read these two by itself; users of network tools expect them honoured.
  if (!caFile_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
  if (!caDir_.empty()) curl_easy_setopt(curl, CURLOPT_CAPATH, caDir_.c_str());
  return h;
}

void Http::release(CURL* curl, bool keep) const {
  // The error buffer belonged to the Handle that is going away.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  {
    std::lock_guard lock(poolMu_);
    if (keep && idle_.size() < kMaxIdle) {
      idle_.push_back(curl);
      return;
    }
    --handles_;
  }
  curl_easy_cleanup(curl);
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

size_t onHeaderLine(char* data, size_t size, size_t count, void* p) {
  auto& head = *static_cast<ReplyHead*>(p);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    head = ReplyHead{};
    auto sp = line.find(' ');
    if (sp != std::string_view::npos)
      head.status = std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
  } else if (line == "\r\n" || line == "\n") {
    head.complete = true;
  } else if (line.size() > 9 && support::equalsIgnoringCase(line.substr(0, 9), "location:")) {
    // libcurl follows only a Location that names something.
    head.location = line.substr(9).find_first_not_of(" \t\r\n") != std::string_view::npos;
  } else if (line.size() > 17 && support::equalsIgnoringCase(line.substr(0, 17), "content-encoding:")) {
    std::string_view value = line.substr(17);
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t\r\n");
    value = first == std::string_view::npos ? std::string_view() : value.substr(first, last - first + 1);
    if (!head.encoding.empty()) head.encoding += ", ";  // several codings, applied in order
    head.encoding += value;
  }
  return size * count;
}

std::string transportError(std::string_view method, std::string_view shown, std::string_view current, CURLcode code,
                           const Handle& h) {
  std::string words = h.errorText()[0] ? h.errorText() : curl_easy_strerror(code);
  if (code == CURLE_COULDNT_CONNECT || code == CURLE_OPERATION_TIMEDOUT) {
    // libcurl names the address it failed to reach, which for a proxy is the proxy's own.
    const std::string proxy = proxyFor(current);
    const std::string address = proxy.empty() ? std::string() : proxyAddress(proxy);
    if (!address.empty() && words.starts_with("Failed to connect to " + address + " ")) {
      words = "proxy " + shownUrl(proxy) + " failed: " + words;
    }
  }
  return std::string(method) + " " + std::string(shown) + ": " + words;
}

}  // namespace tideloom::client::detail
