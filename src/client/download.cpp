// Download: fetch a job's test file, hashing it as it arrives, capped at 16 MiB.
#include <openssl/evp.h>

#include <memory>

#include "client/client.hpp"
#include "client/http.hpp"

namespace tideloom::client {

namespace {

using support::fail;

struct DigestDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

struct Reading {
  CURL* curl;
  EVP_MD_CTX* sha;
  int64_t bytes = 0;
  long refusedStatus = 0;  // a status of 300 or above, seen before any byte was kept
  bool capped = false;
  bool hashFailed = false;
};

size_t onBody(char* data, size_t size, size_t count, void* p) {
  auto& r = *static_cast<Reading*>(p);
  if (r.bytes == 0) {
    long status = 0;
    curl_easy_getinfo(r.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 300) {
      r.refusedStatus = status;
      return 0;  // stop: a refused download's body is not read
    }
  }
  size_t n = size * count;
  size_t keep = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), kDownloadCap - r.bytes));
  if (keep > 0 && EVP_DigestUpdate(r.sha, data, keep) != 1) {
    r.hashFailed = true;
    return 0;
  }
  r.bytes += static_cast<int64_t>(keep);
  if (r.bytes == kDownloadCap) r.capped = true;  // nothing after this point is needed
  if (keep < n) {
    r.capped = true;  // the rest of a longer body is never read
    return 0;
  }
  return n;
}

std::string hex(const unsigned char* d, unsigned n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (unsigned i = 0; i < n; ++i) {
    out.push_back(digits[d[i] >> 4]);
    out.push_back(digits[d[i] & 0xf]);
  }
  return out;
}

}  // namespace

Result<DownloadResult> Client::Download(std::string_view urlView) const {
  const std::string url(urlView);
  if (auto problem = detail::urlProblem(url); !problem.empty()) return fail("GET " + detail::shownURL(url) + ": " + problem);

  std::unique_ptr<EVP_MD_CTX, DigestDeleter> sha(EVP_MD_CTX_new());
  if (!sha || EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1) return fail("sha256: cannot start the digest");
  auto h = http_->acquire();
  if (!h) return fail("GET " + detail::shownURL(url) + ": out of memory");
  CURL* curl = h->get();

  Reading reading{curl, sha.get()};
  detail::ReplyHead head;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reading);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &detail::onHeaderLine);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &head);

  CURLcode code = curl_easy_perform(curl);
  if (reading.refusedStatus) return fail("download status " + std::to_string(reading.refusedStatus));
  if (reading.hashFailed) return fail("sha256: digest update failed");
  // A refused reply fails on its status, however its (unread) body ended.
  if (head.began() && head.status >= 300) return fail("download status " + std::to_string(head.status));
  // Stopping at the cap is the one abort that is a success; any other failure drops the bytes.
  if (code != CURLE_OK && !reading.capped) return fail(detail::transportError("GET", url, code, *h));
  // A final reply of 300 or above that was not followed (no usable Location) and had no body.
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 300) return fail("download status " + std::to_string(status));

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (EVP_DigestFinal_ex(sha.get(), digest, &len) != 1) return fail("sha256: cannot finish the digest");
  return DownloadResult{reading.bytes, hex(digest, len)};
}

}  // namespace tideloom::client
