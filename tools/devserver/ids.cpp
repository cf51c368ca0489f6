/*
 * Makes the server's random ids and tokens from OpenSSL's random bytes, and writes times as UTC
 * text. Ids and tokens both end in lowerHex, which doubles the length: 24 bytes give 48 digits.
 */
#include "ids.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <openssl/rand.h>

namespace tideloom::devserver {
namespace {

template <size_t N>
std::array<unsigned char, N> randomBytes() {
  std::array<unsigned char, N> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(N)) != 1) {
    // Without a random source a token would be guessable; better not to run at all.
    std::fputs("tideloom-devserver: no random source\n", stderr);
    std::abort();
  }
  return bytes;
}

}  // namespace

std::string randomUuid() {
  auto b = randomBytes<16>();
  // The high half of byte 6 becomes the version, 4, and the top two bits of byte 8 the variant,
  // binary 10: 0xab turns into 0x4b here, and 0xff into 0xbf below.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  const std::string h = lowerHex(b.data(), b.size());
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

std::string randomToken() {
  const auto b = randomBytes<24>();
  return lowerHex(b.data(), b.size());
}

std::string rfc3339(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm utc{};
  gmtime_r(&secs, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buf;
}

std::string lowerHex(const unsigned char* data, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    // High half first, so 0x0a gives "0a" and keeps its leading zero.
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0xf];
  }
  return out;
}

}  // namespace tideloom::devserver
