// The digest computed on its own thread equals the one computed in one go, whatever the sizes
// of the pieces and however they fall on the borders of the hand-off buffers.
#include <openssl/evp.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/hash_pipe.hpp"

namespace tideloom::client::detail {
namespace {

std::string oneGo(const std::string& data) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(data.data(), data.size(), d, &n, EVP_sha256(), nullptr);
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < n; ++i) {
    hex += kDigits[d[i] >> 4];
    hex += kDigits[d[i] & 15];
  }
  return hex;
}

std::string bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 4093) % 256);
  return s;
}

TEST(ThreadedHashPipeTest, SameDigestForAnyPieces) {
  constexpr size_t kSlot = HashPipe::kSlotSize;
  constexpr size_t kRing = HashPipe::kSlots * kSlot;
  struct Case {
    size_t total;
    size_t piece;
  };
  const std::vector<Case> cases = {
      {0, 1},
      {1, 1},
      {kSlot - 1, 4096},
      {kSlot, kSlot},  // exactly one full slot, handed over by the last add
      {kSlot + 1, 7},
      {kRing, 65536},
      {3 * kRing + 5, 300001},         // the ring wraps several times; pieces span slot borders
      {3 * kRing + 5, 3 * kRing + 5},  // one piece larger than all slots together
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::to_string(tc.total) + " bytes in pieces of " + std::to_string(tc.piece));
    const std::string data = bytes(tc.total);
    HashPipe pipe;
    ASSERT_TRUE(pipe.ready());
    for (size_t off = 0; off < data.size(); off += tc.piece) {
      ASSERT_TRUE(pipe.add(std::string_view(data).substr(off, tc.piece)));
    }
    EXPECT_EQ(pipe.finish(), oneGo(data));
  }
}

TEST(ThreadedHashPipeTest, LeftUnfinishedStopsItsThread) {
  // A transfer that fails midway drops the pipe without finishing it.
  const std::string data = bytes(3 * HashPipe::kSlotSize + 11);
  HashPipe pipe;
  EXPECT_TRUE(pipe.add(data));
}

}  // namespace
}  // namespace tideloom::client::detail
