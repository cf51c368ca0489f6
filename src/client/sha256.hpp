#pragma once
// SHA-256 of a stream of pieces, for the download's digest: the platform's own implementation
// behind one seam (sha256_posix.cpp: OpenSSL; sha256_windows.cpp: the system's CNG).
#include <memory>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace tideloom::client {

class Sha256 {
 public:
  // Fails when the implementation cannot start a digest.
  static support::Result<Sha256> start();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  bool update(std::string_view piece);
  // The digest as 64 lower-case hex characters.
  support::Result<std::string> finishHex();

 private:
  struct State;
  explicit Sha256(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tideloom::client
