/*
 * Computes the bytes of both transfer directions by formula, so no file has to be stored. The
 * digest hashes what fillTestFile produces for a download, chunk by chunk, so a change to the
 * mixing changes both together. UploadPattern carries its state across feed calls, which must come
 * in stream order.
 */
#include "test_data.hpp"

#include "ids.hpp"

#include <algorithm>
#include <vector>

#include <openssl/evp.h>

namespace tideloom::devserver {

void fillTestFile(int64_t offset, char* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // A mixed position, so the file neither repeats soon nor compresses away.
    uint64_t x = static_cast<uint64_t>(offset) + i;
    x *= 0x9E3779B97F4A7C15ULL;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ULL;
    out[i] = static_cast<char>(x >> 56);
  }
}

std::string testFileDigest(int64_t size) {
  const int64_t total = std::min(size, kDownloadCap);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<char> chunk(64 * 1024);
  for (int64_t at = 0; at < total;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(chunk.size()), total - at));
    fillTestFile(at, chunk.data(), n);
    EVP_DigestUpdate(ctx, chunk.data(), n);
    at += static_cast<int64_t>(n);
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  return lowerHex(md, len);
}

void UploadPattern::feed(const char* data, size_t n) {
  // After a mismatch the comparing stops for good while count_ goes on. Expected bytes run 0, 17
  // and so on to 238, then 255 - 251 = 4.
  for (size_t i = 0; i < n && intact_; ++i) {
    if (static_cast<unsigned char>(data[i]) != phase_) intact_ = false;
    phase_ = (phase_ + 17) % 251;
  }
  count_ += static_cast<int64_t>(n);
}

}  // namespace tideloom::devserver
