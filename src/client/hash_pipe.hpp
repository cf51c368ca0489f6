#pragma once
// SHA-256 of a stream, computed on a thread of its own: the receiving thread copies what arrives
// into one of a few fixed buffers and goes back to the socket while the previous buffers are
// hashed. Memory stays at kSlots * kSlotSize however long the stream; when no thread can be
// started the digest is computed on the caller's thread instead.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <openssl/evp.h>

namespace tideloom::client::detail {

class HashPipe {
 public:
  static constexpr size_t kSlots = 4;
  static constexpr size_t kSlotSize = 256 * 1024;

  HashPipe();
  ~HashPipe();
  HashPipe(const HashPipe&) = delete;
  HashPipe& operator=(const HashPipe&) = delete;

  // False when the digest could not be started.
  bool ready() const { return sha_ != nullptr; }
  // False when the digest could not be started or an update failed; nothing is hashed after.
  bool add(std::string_view data);
  // Hashes what is left and returns the digest in lower-case hex, "" on failure. Call once.
  std::string finish();

 private:
  struct Digest {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };

  void handOver();  // the full slot goes to the hashing thread
  void work();
  bool update(const char* data, size_t n);

  std::unique_ptr<EVP_MD_CTX, Digest> sha_;
  std::array<std::unique_ptr<char[]>, kSlots> slots_;
  std::array<size_t, kSlots> used_{};  // bytes in each slot

  std::mutex mu_;
  std::condition_variable handed_over_;  // the hashing thread waits for a slot
  std::condition_variable room_;         // the receiving thread waits for a free slot
  size_t handed_ = 0;                    // slots handed over so far; the slot being filled is handed_ % kSlots
  size_t hashed_ = 0;                    // ... and hashed
  bool closing_ = false;
  std::atomic<bool> failed_ = false;
  bool inline_ = false;  // no thread could be started: hash on the caller's thread
  std::thread worker_;
};

}  // namespace tideloom::client::detail
