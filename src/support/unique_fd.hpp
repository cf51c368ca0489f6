#pragma once
// A file descriptor with one owner: closed when its owner ends, handed on only by moving. The C
// runtime's descriptors on Windows (_open, _open_osfhandle) are owned the same way.
#include <utility>

namespace tideloom::support {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  explicit operator bool() const noexcept { return valid(); }

  // Gives the descriptor up without closing it: the caller owns it now.
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }
  // Closes the descriptor held (its error is lost: a caller that must know uses close()) and
  // takes `fd`.
  void reset(int fd = -1) noexcept;
  // Closes the descriptor now; false with errno set when close reports a failure, which for a
  // file written can be the first word of a lost write. Owns nothing afterwards either way.
  [[nodiscard]] bool close() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace tideloom::support
