#include "client/http.hpp"

#include <cctype>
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

std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool equalsLower(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != lower[i]) return false;
  }
  return true;
}

}  // namespace

Handle::~Handle() { owner_->release(curl_); }

Http::Http(std::chrono::milliseconds timeout)
    : timeout_(timeout), caFile_(envOr("SSL_CERT_FILE")), caDir_(envOr("SSL_CERT_DIR")) {
  globalInit();
  share_ = curl_share_init();
  if (share_) {
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Http::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Http::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
}

Http::~Http() {
  for (CURL* c : idle_) curl_easy_cleanup(c);
  if (share_) curl_share_cleanup(share_);
}

void Http::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<Http*>(self)->shareLocks_[data].lock();
}

void Http::unlock(CURL*, curl_lock_data data, void* self) { static_cast<Http*>(self)->shareLocks_[data].unlock(); }

std::unique_ptr<Handle> Http::acquire() const {
  CURL* curl = nullptr;
  {
    std::lock_guard lock(poolMu_);
    if (!idle_.empty()) {
      curl = idle_.back();
      idle_.pop_back();
    }
  }
  if (curl) {
    curl_easy_reset(curl);  // keeps its live connections and caches
  } else {
    curl = curl_easy_init();
    if (!curl) return nullptr;
  }
  auto h = std::make_unique<Handle>(*this, curl);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, h->error_);
  if (share_) curl_easy_setopt(curl, CURLOPT_SHARE, share_);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // libcurl speaks many protocols; a URL named by a server must reach only these two.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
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

void Http::release(CURL* curl) const {
  // The error buffer belonged to the Handle that is going away.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  {
    std::lock_guard lock(poolMu_);
    if (idle_.size() < kMaxIdle) {
      idle_.push_back(curl);
      return;
    }
  }
  curl_easy_cleanup(curl);
}

size_t onHeaderLine(char* data, size_t size, size_t count, void* p) {
  auto& head = *static_cast<ReplyHead*>(p);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    head = ReplyHead{};
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) head.status = std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
  } else if (line == "\r\n" || line == "\n") {
    head.complete = true;
  } else if (line.size() > 9 && equalsLower(line.substr(0, 9), "location:")) {
    // libcurl follows only a Location that names something.
    head.location = line.substr(9).find_first_not_of(" \t\r\n") != std::string_view::npos;
  }
  return size * count;
}

std::string urlProblem(std::string_view url) {
  // libcurl stops at a NUL and refuses line breaks; refuse every control character alike, so a
  // server-named id or URL can never turn into a different request.
  for (char c : url) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "URL contains a control character";
  }
  // RFC 3986 scheme: a letter, then letters, digits, "+", "-", "."; then ":".
  size_t i = 0;
  while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                            url[i] == '-' || url[i] == '.')) {
    ++i;
  }
  if (i == 0 || i >= url.size() || url[i] != ':' || !std::isalpha(static_cast<unsigned char>(url[0]))) {
    return "URL has no scheme (only http and https)";
  }
  std::string_view scheme = url.substr(0, i);
  if (equalsLower(scheme, "http") || equalsLower(scheme, "https")) return "";
  return "unsupported URL scheme \"" + std::string(scheme) + "\" (only http and https)";
}

std::string shownURL(std::string_view url) {
  std::string out(url);
  if (auto start = url.find("://"); start != std::string_view::npos) {
    start += 3;
    auto end = url.find_first_of("/?#", start);
    auto authority = url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      out = std::string(url.substr(0, start)) + std::string(url.substr(start + at + 1));
    }
  }
  std::string shown;
  for (char c : out) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) {
      static const char digits[] = "0123456789ABCDEF";
      shown += '%';
      shown += digits[b >> 4];
      shown += digits[b & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

namespace {

struct Origin {
  std::string scheme;
  std::string host;
};

bool originOf(std::string_view url, Origin& out) {
  CURLU* u = curl_url();
  if (!u) return false;
  bool ok = curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK;
  for (auto [part, target] : {std::pair{CURLUPART_SCHEME, &out.scheme}, std::pair{CURLUPART_HOST, &out.host}}) {
    char* v = nullptr;
    if (ok && curl_url_get(u, part, &v, 0) == CURLUE_OK) {
      target->clear();
      for (const char* c = v; *c; ++c) target->push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*c))));
    } else {
      ok = false;
    }
    curl_free(v);
  }
  curl_url_cleanup(u);
  return ok;
}

}  // namespace

bool sameServer(std::string_view from, std::string_view to) {
  Origin a, b;
  if (!originOf(from, a) || !originOf(to, b)) return false;
  return a.host == b.host && !(a.scheme == "https" && b.scheme != "https");
}

std::string transportError(std::string_view method, std::string_view url, CURLcode code, const Handle& h) {
  std::string words = h.errorText()[0] ? h.errorText() : curl_easy_strerror(code);
  return std::string(method) + " " + shownURL(url) + ": " + words;
}

}  // namespace tideloom::client::detail
