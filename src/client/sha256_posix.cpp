/*
 * Feeds a stream through an OpenSSL EVP context kept behind the header's opaque State: start()
 * initialises it, update() takes the pieces in stream order, and finishHex() ends the digest.
 */
#include "client/sha256.hpp"

#include <openssl/evp.h>

#include "support/hex.hpp"

namespace tideloom::client {

struct Sha256::State {
  struct Deleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Deleter> context;
};

Sha256::Sha256(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here because unique_ptr can delete State only where it is complete; a moved-from
// object holds a null state_, so update() and finishHex() must not be called on it.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

support::Result<Sha256> Sha256::start() {
  auto state = std::make_unique<State>();
  state->context.reset(EVP_MD_CTX_new());
  // On either failure the early return frees any context through Deleter.
  if (!state->context || EVP_DigestInit_ex(state->context.get(), EVP_sha256(), nullptr) != 1) {
    return support::fail(support::ErrorKind::LocalIo, "sha256: cannot start the digest");
  }
  return Sha256(std::move(state));
}

bool Sha256::update(std::string_view piece) {
  return EVP_DigestUpdate(state_->context.get(), piece.data(), piece.size()) == 1;
}

support::Result<std::string> Sha256::finishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  // Sets len to 32 for SHA-256, hence 64 hex characters; the context takes no further updates
  // afterwards.
  if (EVP_DigestFinal_ex(state_->context.get(), digest, &len) != 1) {
    return support::fail(support::ErrorKind::LocalIo, "sha256: cannot finish the digest");
  }
  return support::hexString(digest, len);
}

}  // namespace tideloom::client
