/*
 * Makes the directories it needs, then takes an exclusive flock on a file beside the configuration
 * without waiting. The NodeLock returned owns the descriptor, and the lock lasts while that stays
 * open: moving hands it on, destruction ends it. A failure comes back as an outcome.
 */
#include "service/node_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/core.h>

namespace tideloom::service {
namespace {

// Each missing directory of the path with 0700, as the configuration's own save does.
bool makeDirectories(const std::filesystem::path& dir) {
  // A bare file name has an empty parent path, meaning the current directory.
  if (dir.empty()) return true;
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return true;
  if (!makeDirectories(dir.parent_path())) return false;
  // EEXIST: another process may have made it since the check.
  return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

NodeLock NodeLock::take(const std::string& configPath) {
  const std::string path = configPath + ".lock";
  const auto unavailable = [&path] {
    return NodeLock(Outcome::Unavailable, -1, fmt::format("cannot lock {}: {}", path, std::strerror(errno)));
  };
  if (!makeDirectories(std::filesystem::path(path).parent_path())) return unavailable();
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // A lock file that is there but not ours to write still takes a lock when opened for reading.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    const int denied = errno;
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // With the file missing from a read-only directory this open says ENOENT; the first refusal is
    // the real reason.
    if (fd < 0) errno = denied;
  }
  if (fd < 0) return unavailable();
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    // Built before close, which may change the errno that the message reads.
    NodeLock result = busy ? NodeLock(Outcome::Busy, -1, "") : unavailable();
    close(fd);
    return result;
  }
  return NodeLock(Outcome::Held, fd, "");
}

// The source keeps -1, so its destructor closes nothing.
NodeLock::NodeLock(NodeLock&& other) noexcept
    : outcome_(other.outcome_), fd_(std::exchange(other.fd_, -1)), problem_(std::move(other.problem_)) {}

NodeLock& NodeLock::operator=(NodeLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    outcome_ = other.outcome_;
    fd_ = std::exchange(other.fd_, -1);
    problem_ = std::move(other.problem_);
  }
  return *this;
}

NodeLock::~NodeLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace tideloom::service
