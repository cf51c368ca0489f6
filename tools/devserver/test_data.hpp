#pragma once
// The bytes that cross the wire in a bandwidth job: the test file the server serves, and the
// pattern the node uploads.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tideloom::devserver {

// The node keeps and hashes at most this much of a download.
inline constexpr int64_t kDownloadCap = int64_t{16} << 20;

// Fills `out` with `n` bytes of the test file starting at `offset`. Any range can be produced on
// its own, so the file is never held in memory.
void fillTestFile(int64_t offset, char* out, size_t n);

// Lower-case hex SHA-256 of the first min(size, kDownloadCap) bytes of the test file.
std::string testFileDigest(int64_t size);

// Checks an upload as it streams in: byte i must be (17 * i) mod 251.
class UploadPattern {
 public:
  void feed(const char* data, size_t n);
  int64_t count() const { return count_; }
  bool intact() const { return intact_; }

 private:
  int64_t count_ = 0;
  unsigned phase_ = 0;  // (17 * count_) mod 251
  bool intact_ = true;
};

}  // namespace tideloom::devserver
