#include "client/hash_pipe.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace tideloom::client::detail {

namespace {

std::string hex(const unsigned char* d, unsigned n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (unsigned i = 0; i < n; ++i) {
    out.push_back(kDigits[d[i] >> 4]);
    out.push_back(kDigits[d[i] & 0xf]);
  }
  return out;
}

}  // namespace

HashPipe::HashPipe() : sha_(EVP_MD_CTX_new()) {
  if (sha_ && EVP_DigestInit_ex(sha_.get(), EVP_sha256(), nullptr) != 1) sha_.reset();
  // Left uninitialised: a short stream touches only the pages it fills.
  for (auto& slot : slots_) slot.reset(new char[kSlotSize]);
}

HashPipe::~HashPipe() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  handed_over_.notify_one();
  worker_.join();
}

bool HashPipe::update(const char* data, size_t n) { return n == 0 || EVP_DigestUpdate(sha_.get(), data, n) == 1; }

bool HashPipe::add(std::string_view data) {
  if (!sha_ || failed_) return false;
  while (!data.empty()) {
    const size_t slot = handed_ % kSlots;
    const size_t n = std::min(data.size(), kSlotSize - used_[slot]);
    std::memcpy(slots_[slot].get() + used_[slot], data.data(), n);
    used_[slot] += n;
    data.remove_prefix(n);
    if (used_[slot] == kSlotSize) handOver();
    if (failed_) return false;
  }
  return true;
}

// Only the receiving thread calls this, and it alone writes handed_ and used_ of the slots not
// handed over; the hashing thread writes failed_ and hashed_, always under the lock.
void HashPipe::handOver() {
  const size_t slot = handed_ % kSlots;
  if (!worker_.joinable() && !inline_) {
    // Started at the first full slot, so that a short stream costs no thread.
    try {
      worker_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
      inline_ = true;
    }
  }
  if (inline_) {
    if (!update(slots_[slot].get(), used_[slot])) failed_ = true;
    used_[slot] = 0;
    return;
  }
  std::unique_lock lock(mu_);
  ++handed_;
  lock.unlock();
  handed_over_.notify_one();
  lock.lock();
  room_.wait(lock, [this] { return handed_ - hashed_ < kSlots || failed_; });
  used_[handed_ % kSlots] = 0;
}

void HashPipe::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    handed_over_.wait(lock, [this] { return handed_ > hashed_ || closing_; });
    if (handed_ == hashed_) return;  // closing, and everything handed over is hashed
    const size_t slot = hashed_ % kSlots;
    const bool skip = failed_;
    lock.unlock();
    const bool ok = skip || update(slots_[slot].get(), used_[slot]);
    lock.lock();
    if (!ok) failed_ = true;
    ++hashed_;
    lock.unlock();
    room_.notify_one();
    lock.lock();
  }
}

std::string HashPipe::finish() {
  if (!sha_) return "";
  const size_t slot = handed_ % kSlots;
  if (worker_.joinable()) {
    {
      std::lock_guard lock(mu_);
      if (used_[slot] > 0) ++handed_;
      closing_ = true;
    }
    handed_over_.notify_one();
    worker_.join();
  } else if (!failed_ && !update(slots_[slot].get(), used_[slot])) {
    failed_ = true;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (failed_ || EVP_DigestFinal_ex(sha_.get(), digest, &len) != 1) return "";
  return hex(digest, len);
}

}  // namespace tideloom::client::detail
