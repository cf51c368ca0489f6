#include "client/sha256.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>

#include "support/hex.hpp"

namespace tideloom::client {
namespace {

constexpr ULONG kDigestBytes = 32;

}  // namespace

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
  }
};

Sha256::Sha256(std::unique_ptr<State> state) : state_(std::move(state)) {}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

support::Result<Sha256> Sha256::start() {
  // The system's provider handle, opened once and kept for the life of the process; the hash
  // objects live in memory the provider manages (no object buffer of ours).
  static const BCRYPT_ALG_HANDLE kAlgorithm = [] {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return BCRYPT_ALG_HANDLE{};
    return algorithm;
  }();
  auto state = std::make_unique<State>();
  if (kAlgorithm == nullptr || BCryptCreateHash(kAlgorithm, &state->hash, nullptr, 0, nullptr, 0, 0) < 0) {
    return support::fail(support::ErrorKind::LocalIo, "sha256: cannot start the digest");
  }
  return Sha256(std::move(state));
}

bool Sha256::update(std::string_view piece) {
  while (!piece.empty()) {
    const auto chunk = static_cast<ULONG>(std::min<std::size_t>(piece.size(), 1UL << 30));
    // CNG takes a non-const pointer but only reads the input.
    auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(piece.data()));
    if (BCryptHashData(state_->hash, bytes, chunk, 0) < 0) return false;
    piece.remove_prefix(chunk);
  }
  return true;
}

support::Result<std::string> Sha256::finishHex() {
  unsigned char digest[kDigestBytes];
  if (BCryptFinishHash(state_->hash, digest, kDigestBytes, 0) < 0) {
    return support::fail(support::ErrorKind::LocalIo, "sha256: cannot finish the digest");
  }
  return support::hexString(digest, kDigestBytes);
}

}  // namespace tideloom::client
