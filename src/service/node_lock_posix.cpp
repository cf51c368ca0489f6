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

namespace fs = std::filesystem;

// Each missing directory of the path with 0700, as the configuration's own save does.
bool makeDirectories(const fs::path& dir) {
  if (dir.empty()) return true;
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  if (!makeDirectories(dir.parent_path())) return false;
  return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// The file that the name leads to: symbolic links resolved as far as the path exists.
std::string resolved(const std::string& path) {
  std::error_code ec;
  const fs::path target = fs::weakly_canonical(path, ec);
  return ec || target.empty() ? path : target.string();
}

// The configuration file itself, opened for its lock only; -1 when it is not a regular file
// (absent, or a FIFO that must not be waited for).
int openConfigFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// The lock file, for writing where it may be; one that is there but not ours to write still
// takes a lock when opened for reading.
int openLockFile(const std::string& path, int create) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | create, 0600);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    const int denied = errno;
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) errno = denied;
  }
  return fd;
}

bool busy(int fd, int how) { return flock(fd, how | LOCK_NB) != 0 && errno == EWOULDBLOCK; }

}  // namespace

NodeLock NodeLock::take(const std::string& configPath) {
  const std::string file = resolved(configPath);
  const std::string path = file + ".lock";
  const auto unavailable = [&path] {
    return NodeLock(Outcome::Unavailable, -1, -1, fmt::format("cannot lock {}: {}", path, std::strerror(errno)));
  };
  if (!makeDirectories(fs::path(path).parent_path())) return unavailable();
  const int lockFd = openLockFile(path, O_CREAT);
  if (lockFd < 0) return unavailable();
  if (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    NodeLock result = errno == EWOULDBLOCK ? NodeLock(Outcome::Busy, -1, -1, "") : unavailable();
    close(lockFd);
    return result;
  }
  // The same file under another name has another lock file beside it, but the same inode.
  const int fileFd = openConfigFile(file);
  if (fileFd >= 0 && busy(fileFd, LOCK_EX)) {
    close(fileFd);
    close(lockFd);
    return NodeLock(Outcome::Busy, -1, -1, "");
  }
  return NodeLock(Outcome::Held, lockFd, fileFd, "");
}

bool NodeLock::heldElsewhere(const std::string& configPath) {
  const std::string file = resolved(configPath);
  bool held = false;
  // A shared lock meets a node's exclusive one and no other probe.
  for (const int fd : {openLockFile(file + ".lock", 0), openConfigFile(file)}) {
    if (fd < 0) continue;
    held = held || busy(fd, LOCK_SH);
    close(fd);
  }
  return held;
}

NodeLock::NodeLock(NodeLock&& other) noexcept
    : outcome_(other.outcome_),
      lockFd_(std::exchange(other.lockFd_, -1)),
      fileFd_(std::exchange(other.fileFd_, -1)),
      problem_(std::move(other.problem_)) {}

NodeLock& NodeLock::operator=(NodeLock&& other) noexcept {
  if (this != &other) {
    release();
    outcome_ = other.outcome_;
    lockFd_ = std::exchange(other.lockFd_, -1);
    fileFd_ = std::exchange(other.fileFd_, -1);
    problem_ = std::move(other.problem_);
  }
  return *this;
}

NodeLock::~NodeLock() { release(); }

void NodeLock::release() {
  for (int* fd : {&lockFd_, &fileFd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

}  // namespace tideloom::service
