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

#include "support/private_directories.hpp"

namespace tideloom::service {
namespace {

namespace fs = std::filesystem;
using support::UniqueFd;

// The file that the name leads to: symbolic links resolved as far as the path exists.
std::string resolved(const std::string& path) {
  std::error_code ec;
  const fs::path target = fs::weakly_canonical(path, ec);
  return ec || target.empty() ? path : target.string();
}

// The configuration file itself, opened for its lock only; none when it is not a regular file
// (absent, or a FIFO that must not be waited for).
UniqueFd openConfigFile(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (fd && (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) fd.reset();
  return fd;
}

// The lock file, for writing where it may be; one that is there but not ours to write still
// takes a lock when opened for reading.
UniqueFd openLockFile(const std::string& path, int create) {
  UniqueFd fd(open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | create, 0600));
  if (!fd && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    const int denied = errno;
    fd.reset(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) errno = denied;
  }
  return fd;
}

bool busy(const UniqueFd& fd, int how) { return flock(fd.get(), how | LOCK_NB) != 0 && errno == EWOULDBLOCK; }

}  // namespace

NodeLock NodeLock::take(const std::string& configPath) {
  const std::string file = resolved(configPath);
  const std::string path = file + ".lock";
  const auto unavailable = [&path](const std::string& why) {
    return NodeLock(Outcome::Unavailable, {}, {}, fmt::format("cannot lock {}: {}", path, why));
  };
  fs::path failedDir;
  if (const std::error_code ec = support::makePrivateDirectories(fs::path(path).parent_path(), failedDir)) {
    return unavailable(ec.message());
  }
  UniqueFd lockFd = openLockFile(path, O_CREAT);
  if (!lockFd) return unavailable(std::strerror(errno));
  if (flock(lockFd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return NodeLock(Outcome::Busy, {}, {}, "");
    return unavailable(std::strerror(errno));
  }
  // The same file under another name has another lock file beside it, but the same inode.
  UniqueFd fileFd = openConfigFile(file);
  if (fileFd && busy(fileFd, LOCK_EX)) return NodeLock(Outcome::Busy, {}, {}, "");
  return NodeLock(Outcome::Held, std::move(lockFd), std::move(fileFd), "");
}

bool NodeLock::heldElsewhere(const std::string& configPath) {
  const std::string file = resolved(configPath);
  // A shared lock meets a node's exclusive one and no other probe.
  for (const UniqueFd& fd : {openLockFile(file + ".lock", 0), openConfigFile(file)}) {
    if (fd && busy(fd, LOCK_SH)) return true;
  }
  return false;
}

}  // namespace tideloom::service
